#pragma once
// The fatal exit and its two-stage exit handles.
//
// ExitWithMessage (reached only from ESS::DoAssert, under the error subsystem's mutex) notifies the
// exit handles with stage 0, writes "\n\nAborted! <date time>\n<report>\n" to std::cerr, notifies
// stage 1 and aborts. A fatal exit that starts during another adds "Recursive exit!".

#include <string>

#include <boost/function.hpp>

#include "Utils/NotificationHandle.h"

namespace Platform
{
    class SysExceptionInfoBase
    {
    public:
        virtual ~SysExceptionInfoBase() = default;
    };

    struct ExitInformation
    {
        int stage = 0;                                   // 0 before the report, 1 after it
        std::wstring report;                             // never empty
        std::wstring message;                            // as the caller gave it
        const SysExceptionInfoBase* sysInfo = nullptr;   // always null here
    };

    // Registered while the returned handle (or a copy) lives. An empty fn is fatal ("fn").
    Utils::NotificationHandle SetExitHandle(const boost::function<void (const ExitInformation&)>& fn);
    void NotifyExitHandles(const ExitInformation& information);

    [[noreturn]] void ExitWithMessage(const std::wstring& report, const std::wstring& message,
                                      const SysExceptionInfoBase* sysInfo);

    // Writes the report line and aborts at once; no exit handle is told.
    [[noreturn]] void AppAbort(const std::wstring& text);
    int AppExit();  // raises SIGTERM on the process itself
    void ShowConsolWindow();
    void HideConsolWindow();

    namespace PlatformShared
    {
        [[noreturn]] void ExitWithMessage(const std::wstring& report, const std::wstring& message,
                                          const SysExceptionInfoBase* sysInfo);
        // Low 8 bits of each character, no code page.
        std::string ToString(const std::wstring& text);
    }
}
