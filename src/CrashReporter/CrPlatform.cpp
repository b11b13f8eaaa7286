/*
 * Answers the crash reporter's platform calls where most have no counterpart. Two forward to the
 * platform and utility layers; the rest ignore their arguments and give a fixed text, an empty
 * result or false, or do nothing.
 */
#include "CrashReporter/CrPlatform.h"

#include "Platform/PlatformProcess.h"
#include "Utils/FileUtils.h"

namespace CrashReporter
{
    std::wstring SendCrashReport(const std::wstring&, const std::vector<std::wstring>&)
    {
        return L"Not supported";
    }

    std::wstring WaitForProcessEnd(std::int64_t)
    {
        // Returns at once, so a return does not mean that the process has ended.
        return L"Not implemented!";
    }

    std::string GetUserDirectory()
    {
        return Platform::GetUserDirectory();
    }

    boost::posix_time::ptime FileCreationTime(const boost::filesystem::path& file)
    {
        return Utils::FileLocalTime(file);
    }

    StackExtractionResult GetStackTraceFromDump(const boost::filesystem::path&, const StackExtractionParams&)
    {
        return {};
    }

    std::string CurrOsCrashHandlingMode()
    {
        return {};
    }

    bool InstallExtMonitor(const HookParams&)
    {
        return false;
    }

    bool InstallSegfaultFilter()
    {
        return false;
    }

    void DisableOsCrashDialog()
    {
    }

    bool CreateCrashDump(const boost::filesystem::path&, const Platform::SysExceptionInfoBase*, bool)
    {
        // On false, Hook::Save leaves the dump out of the attachments and still writes the report.
        return false;
    }
}
