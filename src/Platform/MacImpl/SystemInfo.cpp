/*
 * Answers the platform layer's questions about the computer, its user and this process. Names come
 * from the system service calls, hardware texts from one profiler run per category, and the thread
 * count from the process's task folder. Language and country are fixed values, and the remaining
 * queries give empty or false answers.
 */
#include "Platform/SystemInfo.h"

#include <boost/filesystem/operations.hpp>

#include "Platform/MacImpl/CFObject.h"
#include "Platform/MacImpl/SystemServices.h"
#include "Utils/StringUtils.h"

namespace
{
    // Bytes kept per report, so the three hardware reports together hold at most 12288.
    const std::size_t c_reportLimit = 4096;

    std::wstring ProfilerReport(const char* report)
    {
        const std::string out =
            MacStandIn::RunAndRead({MacStandIn::SystemProfiler(), report, "-detailLevel", "mini"}, c_reportLimit);
        return Utils::Utf8ToWstring(std::string(out.c_str()));  // up to the first zero byte
    }
}

std::wstring Platform::GetComputerName()
{
    const MacSpec::CFString name(SCDynamicStoreCopyComputerName(nullptr, nullptr));
    return name.get();
}

std::wstring Platform::GetComputerUserName(bool)
{
    const MacSpec::CFString user(SCDynamicStoreCopyConsoleUser(nullptr, nullptr, nullptr));
    const std::wstring name = user.get();
    // Callers get a non-empty name even when there is no console user.
    return name.empty() ? std::wstring(L"RIZade") : name;
}

std::wstring Platform::GetComputerDomain() { return {}; }

int Platform::GetLanguageSystem() { return 1033; }

int Platform::GetLanguageUser() { return 1033; }

std::wstring Platform::GetLocaleCountry() { return L"ENU"; }

Platform::HardwareInfo Platform::GetHardwareInformation()
{
    // Each report waits for its own profiler process to end, so this call takes as long as the
    // three runs one after another.
    HardwareInfo info;
    info.m_hardware = ProfilerReport("SPHardwareDataType");
    info.m_displays = ProfilerReport("SPDisplaysDataType");
    info.m_audio = ProfilerReport("SPAudioDataType");
    return info;
}

std::wstring Platform::GetOtherSystemInformation() { return {}; }

bool Platform::IsPrinterInstalled(const std::wstring&) { return false; }

std::vector<Platform::DriveInfo> Platform::GetDrivesInfo(unsigned int) { return {}; }

std::uint32_t Platform::GetCurrentProcessThreadCount()
{
    // The process's threads are the entries of its task folder.
    boost::system::error_code ec;
    boost::filesystem::directory_iterator it("/proc/self/task", ec);
    // Zero stands for "unknown", since a running process has at least one thread.
    if (ec)
        return 0;
    std::uint32_t count = 0;
    for (; it != boost::filesystem::directory_iterator(); it.increment(ec))
    {
        if (ec)
            return 0;
        ++count;
    }
    return count;
}

std::string Platform::GetProcessMemStatus() { return {}; }
