#pragma once
// A stand-in for the notification centres (the workspace's and the default one) and the shared
// Apple-event manager of AppKit, with their rules: observers are not retained and stay until they
// are removed; a handler of an Apple event is one (target, method) per event class and id, which a
// later registration replaces. Observers and targets are held weakly here, so a delivery never
// reaches an object that is gone; a delivery keeps its object alive until its method returns.
// Notifications and events are posted by tests ("the system") and delivered on the posting
// thread, standing for the main thread's run loop, each inside its own autorelease pool.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include "Platform/MacImpl/PlatformNative.h"
#include "Platform/MacImpl/PlistReader.h"

namespace MacStandIn
{
    struct NSNotification
    {
        std::wstring name;
        PlatformNative::PlistValue userInfo;  // a dictionary; empty when the notification has none
    };

    using NotificationMethod = boost::function<void (const NSNotification&)>;

    class NotificationCenter
    {
    public:
        static NotificationCenter& WorkspaceCenter();  // [[NSWorkspace sharedWorkspace] notificationCenter]
        static NotificationCenter& DefaultCenter();    // [NSNotificationCenter defaultCenter]

        // addObserver:selector:name:object: with a nil object.
        void AddObserver(const std::weak_ptr<const void>& observer, const NotificationMethod& method,
                         const std::wstring& name);
        void RemoveObserver(const void* observer);  // every registration of the observer

        // The system posts: every live observer of the name, in registration order.
        void Post(const NSNotification& notification);
        int ObserverCount(const std::wstring& name);

        NotificationCenter(const NotificationCenter&) = delete;
        NotificationCenter& operator=(const NotificationCenter&) = delete;

    private:
        NotificationCenter();
        ~NotificationCenter();

        struct Impl;
        const std::unique_ptr<Impl> m_impl;
    };

    // An Apple event as its handler reads it.
    struct NSAppleEventDescriptor
    {
        boost::optional<std::wstring> directObject;  // the '----' parameter's string value

        // paramDescriptorForKeyword: then stringValue; nil when the parameter is absent.
        MacSpec::NSString* StringValueForKeyword(std::uint32_t keyword) const;  // autoreleased
    };

    using AppleEventMethod = boost::function<void (const NSAppleEventDescriptor& event,
                                                   const NSAppleEventDescriptor& reply)>;

    class AppleEventManager
    {
    public:
        static AppleEventManager& Shared();  // [NSAppleEventManager sharedAppleEventManager]

        void SetEventHandler(const std::weak_ptr<const void>& target, const AppleEventMethod& method,
                             std::uint32_t eventClass, std::uint32_t eventId);
        void RemoveEventHandler(std::uint32_t eventClass, std::uint32_t eventId);
        const void* HandlerTarget(std::uint32_t eventClass, std::uint32_t eventId);  // null: none

        // The system sends an event: false when no live handler took it.
        bool Send(std::uint32_t eventClass, std::uint32_t eventId, const NSAppleEventDescriptor& event);

        AppleEventManager(const AppleEventManager&) = delete;
        AppleEventManager& operator=(const AppleEventManager&) = delete;

    private:
        AppleEventManager() = default;
    };

    // Four-character codes.
    enum : std::uint32_t
    {
        kCoreEventClass = 0x61657674,     // 'aevt'
        kAEReopenApplication = 0x72617070,  // 'rapp'
        kInternetEventClass = 0x4755524C,   // 'GURL'
        kAEGetURL = 0x4755524C,             // 'GURL'
        keyDirectObject = 0x2D2D2D2D,       // '----'
    };
}

// Notification names and user-information keys.
extern const wchar_t* const NSWorkspaceWillSleepNotification;
extern const wchar_t* const NSWorkspaceDidWakeNotification;
extern const wchar_t* const NSCurrentLocaleDidChangeNotification;
extern const wchar_t* const NSSystemClockDidChangeNotification;
extern const wchar_t* const NSSystemTimeZoneDidChangeNotification;
extern const wchar_t* const NSApplicationDidFinishLaunchingNotification;
extern const wchar_t* const NSApplicationWillFinishLaunchingNotification;
extern const wchar_t* const NSApplicationLaunchUserNotificationKey;
extern const wchar_t* const CWModeDidChangeNotification;
extern const wchar_t* const CWSSIDDidChangeNotification;
extern const wchar_t* const CWBSSIDDidChangeNotification;
extern const wchar_t* const CWCountryCodeDidChangeNotification;
extern const wchar_t* const CWLinkDidChangeNotification;
extern const wchar_t* const CWPowerDidChangeNotification;
