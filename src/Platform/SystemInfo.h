#pragma once
// Computer, user and hardware information, and the system-information queries of the
// cross-platform interface that have fixed answers on this platform. Each call reads the system
// anew; no state; any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/DriveInfo.h"

namespace Platform
{
    // The system profiler's reports (first 4096 bytes of each, as UTF-8); a report that cannot be
    // run stays empty. Two texts are always empty.
    struct HardwareInfo
    {
        std::wstring m_hardware;
        std::wstring m_empty1;
        std::wstring m_displays;
        std::wstring m_audio;
        std::wstring m_empty2;
    };

    std::wstring GetComputerName();                  // empty when the system has none
    std::wstring GetComputerUserName(bool unused);   // the console user, "RIZade" when there is none
    std::wstring GetComputerDomain();                // empty
    int GetLanguageSystem();                         // 1033
    int GetLanguageUser();                           // 1033
    std::wstring GetLocaleCountry();                 // "ENU"
    // Runs three system-profiler reports one after the other.
    HardwareInfo GetHardwareInformation();
    std::wstring GetOtherSystemInformation();        // empty
    bool IsPrinterInstalled(const std::wstring& name);  // false
    std::vector<DriveInfo> GetDrivesInfo(unsigned int mask);  // empty
    std::uint32_t GetCurrentProcessThreadCount();    // 0 when the system refuses
    std::string GetProcessMemStatus();               // empty
}
