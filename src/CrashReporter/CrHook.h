#pragma once
// The crash hook: turns the fatal exit of the process into a crash report (see CrashFileSaver.h)
// written into the hook's report folder on the failing thread, just before the process aborts.
//
// InstallHook registers the one hook of the process with the platform's exit handles; it is never
// removed. The hook acts on the second notice of a fatal exit (after the report on the standard
// error stream): it creates "crash-<yymmdd-HHMMSS>[-<n>].crash" exclusively, owner-only and never
// through a link, writes the report and aborts. The standard error stream then says
// "Crash report written: <path>", or "Crash report not written: <reason>" (also when writing
// failed part-way); a report that could not be written is never said to be.
//
// Between installation and a fatal exit the hook collects: attachments (appended), the extra
// information (replaced) and the crash count (replaced). The values that do not change (build,
// operating system, user, the configuration's secrets) are collected at installation.
//
// Threads: every operation may be called from any thread; one lock guards the hook. A fatal exit
// raised by a thread while it holds that lock (inside these operations) writes no report: the
// hook does not wait for its own lock.

#include <string>

#include <boost/filesystem/path.hpp>

#include "CrashReporter/CrHookParams.h"

namespace CrashReporter
{
    // A second call is the fatal "g_pHook == 0" (callers ask IsHookSet first).
    void InstallHook(const HookParams& params);
    bool IsHookSet();

    // Each returns false and changes nothing while no hook is installed.
    bool AttachFile(const boost::filesystem::path& file, const std::string& name);
    bool SetExtraInfo(const std::wstring& info);
    bool ResetCrashCount(int count);
}
