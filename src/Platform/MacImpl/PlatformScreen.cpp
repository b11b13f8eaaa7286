/*
 * Describes the main display in physical pixels and keeps the device pixel ratio that other code
 * sets. GetPrimaryMonitor combines the display's bounds, the screen scale and the physical size.
 * SetDevicePixelRatioF must run before GetDevicePixelRatioF, which otherwise takes its assertion
 * path. The remaining functions give fixed answers.
 */
#include "Platform/PlatformScreen.h"

#include "ESS/EssAssertElse.h"
#include "Platform/MacImpl/CoreGraphics.h"
#include "Platform/MacImpl/PlatformNative.h"
#include "Utils/Mutexed.h"

namespace
{
    // -1.0 marks a ratio that was not set yet; the getter accepts only values above zero.
    Utils::Mutexed<double, Platform::MutexRecursive> g_devicePixelRatio(-1.0);

    // Dots per inch of a side; 0 when its physical length is unknown.
    std::int64_t Dpi(std::int64_t pixels, std::int64_t mm)
    {
        if (mm == 0)
            return 0;
        // 25.4 mm make an inch: 2560 pixels over 600 mm give 108.37, cut to 108.
        return static_cast<std::int64_t>(static_cast<double>(pixels) / (static_cast<double>(mm) / 25.4));
    }
}

Platform::MonitorInfo Platform::GetPrimaryMonitor()
{
    MonitorInfo info;
    const CGDirectDisplayID display = CGMainDisplayID();
    const double scale = PlatformNative::GetScreenScaleFactor();
    // The bounds are in points, and the scale turns them into pixels: 1440 points at scale 2 are
    // 2880 pixels.
    const CGRect bounds = CGDisplayBounds(display);
    info.m_left = static_cast<std::int64_t>(bounds.origin.x * scale);
    info.m_top = static_cast<std::int64_t>(bounds.origin.y * scale);
    // Built on the already truncated left edge, so that the width derived below agrees with the
    // stored edges.
    info.m_right = static_cast<std::int64_t>(bounds.size.width * scale + static_cast<double>(info.m_left));
    info.m_bottom = static_cast<std::int64_t>(bounds.size.height * scale + static_cast<double>(info.m_top));
    info.m_width = info.m_right - info.m_left;
    info.m_height = info.m_bottom - info.m_top;
    info.m_workLeft = info.m_left;
    info.m_workTop = info.m_top;
    info.m_workRight = info.m_right;
    info.m_workBottom = info.m_bottom;
    const CGSize mm = CGDisplayScreenSize(display);
    info.m_widthMm = static_cast<std::int64_t>(mm.width);
    info.m_heightMm = static_cast<std::int64_t>(mm.height);
    info.m_dpiX = Dpi(info.m_width, info.m_widthMm);
    info.m_dpiY = Dpi(info.m_height, info.m_heightMm);
    return info;
}

void Platform::SetDevicePixelRatioF(double ratio) { *g_devicePixelRatio.LockPtr() = ratio; }

double Platform::GetDevicePixelRatioF()
{
    // Read once, so the value that is checked is also the value returned.
    const double pratio = *g_devicePixelRatio.LockPtr();
    if (!ESS_ASSERT_ELSE(pratio > 0.0, "DevicePixelRatio isn't initialized but attemption to read"))
        return 1.0;
    return pratio;
}

std::string Platform::IconExtension() { return ".icns"; }

bool Platform::MouseLbPressed() { return false; }

bool Platform::DirectXHALExist() { return false; }

bool Platform::SetupScreenHighDpiAwareness() { return false; }

const std::vector<Platform::ScreenInfo>& Platform::ProcessScreenScaleFactorDetermination(bool)
{
    // Static, because the caller receives a reference that must outlive the call.
    static const std::vector<ScreenInfo> screens;
    return screens;
}

std::wstring Platform::MonitorToString() { return {}; }
