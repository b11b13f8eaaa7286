#pragma once
// Window, task-bar and installer functions of the cross-platform interface. On this platform they
// have fixed answers.

#include <string>

namespace Platform
{
    // The window handle is not used: the application's main window is raised or lowered.
    bool SetWindowTopMost(long long window, bool topMost);
    bool InsertWindowBefore(long long window, long long after);  // true, nothing done
    bool IsWindowEnabled(long long window);                       // true
    bool SetTaskBarCounterAsOverlayIcon(long long window, unsigned int counter);  // false
    void SetCurrentProcessExplicitAppUserModelID(const std::wstring& id);       // nothing
    // Never returns: raises ESS::NoReturnException "No return!" without stack trace or hooks.
    [[noreturn]] bool CreateInfoForInstaller(const std::wstring& path);
}
