#pragma once
// Platform events: happenings of the operating system as typed events in one process-wide
// notification group (created on first use, never destroyed).
//
// Subscribe with Platform::Notifications().Get<Event>().m_notification.CreateHandle(fn); the
// subscription lasts as long as the handle. Events are delivered on the sending thread, one at a
// time, with the group's recursive mutex held: a handler may send an event of another type, but
// must not subscribe to or notify its own type (the notification's read-only rule).
// The macOS side raises them through the MacSpec::Send* functions (MacImpl/PlatformEventsMac.h).

#include <cstdint>
#include <string>

#include "Utils/Notification.h"

namespace Platform
{
    class PlatformEventBase
    {
    public:
        virtual ~PlatformEventBase() = default;
    };

    class OsxAppActivatedFromDock : public PlatformEventBase {};
    class SystemSuspended : public PlatformEventBase {};
    class SystemResumed : public PlatformEventBase {};
    class SystemLocaleChanged : public PlatformEventBase {};
    class SystemTimeChanged : public PlatformEventBase {};

    // The application was launched from one of its user notifications.
    class PlatformNotification : public PlatformEventBase
    {
    public:
        explicit PlatformNotification(const std::wstring& text) : m_text(text) {}
        std::wstring m_text;
    };

    class GetUrl : public PlatformEventBase
    {
    public:
        explicit GetUrl(const std::wstring& url) : m_url(url) {}
        std::wstring m_url;
    };

    // What changed on the Wi-Fi interface.
    enum WLanChangeType : std::int32_t
    {
        ModeChanged = 0,
        SsidChanged = 1,
        BssidChanged = 2,
        CountryCodeChanged = 3,
        LinkChanged = 4,
        PowerChanged = 5,
    };

    class WLanChange : public PlatformEventBase
    {
    public:
        explicit WLanChange(WLanChangeType kind) : m_kind(kind) {}
        WLanChangeType m_kind;
    };

    using PlatformNotifications = Utils::NotificationGroup<PlatformEventBase>;

    PlatformNotifications& Notifications();
}
