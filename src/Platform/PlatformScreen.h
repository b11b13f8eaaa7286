#pragma once
// Screens: the primary monitor's geometry, the process-wide device pixel ratio, and the screen
// functions of the cross-platform interface that have fixed answers on this platform. Any thread;
// the pixel ratio is read and written under its own lock.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
    struct MonitorInfo
    {
        std::int64_t m_widthMm = 0, m_heightMm = 0;  // physical size
        std::int64_t m_width = 0, m_height = 0;      // pixels
        std::int64_t m_dpiX = 0, m_dpiY = 0;         // 0 when the physical size is unknown
        std::int64_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
        std::int64_t m_workLeft = 0, m_workTop = 0, m_workRight = 0, m_workBottom = 0;
    };

    // In pixels: the display's bounds in points times the main screen's scale; the work area is
    // the whole monitor.
    MonitorInfo GetPrimaryMonitor();

    void SetDevicePixelRatioF(double ratio);
    // The ratio once set to more than 0; else the soft assertion "pratio > 0.0" and then 1.0.
    double GetDevicePixelRatioF();

    // A screen of the scale-factor determination; this platform never makes one.
    struct ScreenInfo
    {
        std::wstring m_name;
        std::wstring m_device;
        double m_scaleFactor = 1.0;
    };

    std::string IconExtension();  // ".icns"
    bool MouseLbPressed();        // false
    bool DirectXHALExist();       // false
    bool SetupScreenHighDpiAwareness();  // false, nothing done
    // One process-wide list, always empty.
    const std::vector<ScreenInfo>& ProcessScreenScaleFactorDetermination(bool force);
    std::wstring MonitorToString();  // empty
}
