#pragma once
// The crash reporter's platform operations as macOS offers them: reports are not sent from the
// process, no process is waited for and dumps are not read; the user folder and file times come
// from the platform and utility layers; the crash hook's installers and the dump do nothing here.
// Stateless; any thread.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/filesystem/path.hpp>

#include "CrashReporter/CrHookParams.h"

namespace Platform { class SysExceptionInfoBase; }

namespace CrashReporter
{
    struct StackExtractionParams
    {
        std::wstring m_symbolPath;
        bool m_allThreads = false;
    };

    struct StackExtractionResult
    {
        std::wstring m_exceptionText;
        std::wstring m_stackTrace;
        std::uint32_t m_threadCount = 0;
    };

    std::wstring SendCrashReport(const std::wstring& report, const std::vector<std::wstring>& attachments);  // "Not supported"
    std::wstring WaitForProcessEnd(std::int64_t pid);  // "Not implemented!"
    std::string GetUserDirectory();
    // The last-write time as local time; a failure raises the file-system library's exception.
    boost::posix_time::ptime FileCreationTime(const boost::filesystem::path& file);
    // Always empty here.
    StackExtractionResult GetStackTraceFromDump(const boost::filesystem::path& dump, const StackExtractionParams& params);
    // Empty on macOS.
    std::string CurrOsCrashHandlingMode();

    // What the crash hook asks of the platform at installation and at a crash: nothing of it
    // exists here (false, no dump).
    bool InstallExtMonitor(const HookParams& params);
    bool InstallSegfaultFilter();
    void DisableOsCrashDialog();
    bool CreateCrashDump(const boost::filesystem::path& dumpFile, const Platform::SysExceptionInfoBase* sysInfo,
                         bool fullDump);
}
