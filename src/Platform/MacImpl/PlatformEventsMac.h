#pragma once
// The macOS side of the platform events: each function raises one event on
// Platform::Notifications() on the calling thread (see Platform/PlatformEvents.h). Suspend and
// resume are also written to the fallback debug log, whether anyone listens or not.

#include <string>

#include "Platform/PlatformEvents.h"

namespace MacSpec
{
    void SendApplicationActivated();
    void SendSystemSuspended();
    void SendSystemResumed();
    void SendSystemLocaleChanged();
    void SendTimeChanged();
    void SendPlatformNotification(const std::wstring& text);
    void SendGetUrl(const std::wstring& url);
    void SendWLanChange(Platform::WLanChangeType kind);
}
