/*
 * Gives the platform layer's window calls fixed answers or does nothing, ignoring the handles;
 * only the topmost request is passed on to PlatformNative, and CreateInfoForInstaller always
 * throws instead of returning.
 */
#include "Platform/PlatformWindow.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/MacImpl/PlatformNative.h"

bool Platform::SetWindowTopMost(long long, bool topMost) { return PlatformNative::SetWindowTopMost(nullptr, topMost); }

bool Platform::InsertWindowBefore(long long, long long) { return true; }

bool Platform::IsWindowEnabled(long long) { return true; }

bool Platform::SetTaskBarCounterAsOverlayIcon(long long, unsigned int) { return false; }

void Platform::SetCurrentProcessExplicitAppUserModelID(const std::wstring&) {}

bool Platform::CreateInfoForInstaller(const std::wstring&)
{
    // Thrown directly: no stack trace, no exception hooks.
    throw ESS::NoReturnException(L"No return!", ESS_HERE);
}
