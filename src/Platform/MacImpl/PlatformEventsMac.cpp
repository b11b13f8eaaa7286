/*
 * Turns macOS happenings into typed events on one process-wide notification object, which is made
 * on first use. Each MacSpec function builds its event and passes it to Send, which looks the
 * object up. The mutex covers only that creation and lookup: it is released before the event goes
 * out, so handlers do not run under it.
 */
#include "Platform/MacImpl/PlatformEventsMac.h"

#include <mutex>

#include "Platform/PlatformMutex.h"
#include "Utils/DebugLogFile.h"

namespace
{
    Platform::RecursiveMutex g_InstanceMutex;
    Platform::PlatformNotifications* g_pNotifications = nullptr;  // never destroyed

    template<class T>
    void Send(const T& event)
    {
        Platform::Notifications().Send<T>(event);
    }
}

Platform::PlatformNotifications& Platform::Notifications()
{
    std::lock_guard<Platform::RecursiveMutex> lock(g_InstanceMutex);
    if (g_pNotifications == nullptr)
        g_pNotifications = new PlatformNotifications();
    return *g_pNotifications;
}

void MacSpec::SendApplicationActivated() { Send(Platform::OsxAppActivatedFromDock()); }

void MacSpec::SendSystemSuspended()
{
    // Logged before sending, so the line is written even if a listener throws.
    Utils::DebugLogFile::Write(std::wstring(L"System suspended."), true);
    Send(Platform::SystemSuspended());
}

void MacSpec::SendSystemResumed()
{
    Utils::DebugLogFile::Write(std::wstring(L"System resumed."), true);
    Send(Platform::SystemResumed());
}

void MacSpec::SendSystemLocaleChanged() { Send(Platform::SystemLocaleChanged()); }

void MacSpec::SendTimeChanged() { Send(Platform::SystemTimeChanged()); }

void MacSpec::SendPlatformNotification(const std::wstring& text) { Send(Platform::PlatformNotification(text)); }

void MacSpec::SendGetUrl(const std::wstring& url) { Send(Platform::GetUrl(url)); }

void MacSpec::SendWLanChange(Platform::WLanChangeType kind) { Send(Platform::WLanChange(kind)); }
