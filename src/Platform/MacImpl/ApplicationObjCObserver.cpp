/*
 * Turns notification-centre and Apple event callbacks into the Send calls of MacSpec. Alloc puts
 * the object under a shared pointer and then runs init, which registers member functions wrapped
 * in closures, with a weak reference that identifies the observer. Most handlers ignore their
 * argument and send one fixed event; the get-URL and did-finish-launching handlers read a value
 * out of theirs. The get-URL handler is registered only from the will-finish-launching callback,
 * so the object has to exist before that notification is posted. The destructor unregisters by
 * address.
 */
#include "Platform/MacImpl/ApplicationObjCObserver.h"

#include "Platform/MacImpl/NSStringConvert.h"
#include "Platform/MacImpl/PlatformEventsMac.h"

using MacStandIn::AppleEventManager;
using MacStandIn::NotificationCenter;
using MacStandIn::NSAppleEventDescriptor;
using MacStandIn::NSNotification;

namespace
{
    using ObserverMethod = void (ApplicationObjCObserver::*)(const NSNotification&);
    using EventMethod = void (ApplicationObjCObserver::*)(const NSAppleEventDescriptor&, const NSAppleEventDescriptor&);

    // The observer's method as the centre calls it (the centre keeps the observer alive meanwhile).
    MacStandIn::NotificationMethod Selector(ApplicationObjCObserver* self, ObserverMethod method)
    {
        // The closure holds a bare pointer and owns nothing. It may run only while the observer is
        // alive, which is why each registration passes a weak reference beside it.
        return [self, method](const NSNotification& n) { (self->*method)(n); };
    }

    MacStandIn::AppleEventMethod EventSelector(ApplicationObjCObserver* self, EventMethod method)
    {
        return [self, method](const NSAppleEventDescriptor& e, const NSAppleEventDescriptor& r) {
            (self->*method)(e, r);
        };
    }

    // The value at the end of a path of dictionary keys; null when a step is missing.
    const PlatformNative::PlistValue* Follow(const PlatformNative::PlistValue& root,
                                             std::initializer_list<const wchar_t*> keys)
    {
        const PlatformNative::PlistValue* v = &root;
        // The loop leaves at the first missing key, so Find is not called on null. The result
        // points into root and lives no longer than it.
        for (const wchar_t* key : keys)
        {
            v = v->Find(key);
            if (v == nullptr)
                return nullptr;
        }
        return v;
    }
}

// init must wait until the shared pointer owns the object, since shared_from_this has no owner to
// share before that. The constructor is private, so make_shared cannot reach it and new is used
// directly.
std::shared_ptr<ApplicationObjCObserver> ApplicationObjCObserver::Alloc()
{
    std::shared_ptr<ApplicationObjCObserver> self(new ApplicationObjCObserver());
    self->init();
    return self;
}

void ApplicationObjCObserver::init()
{
    // The reference is weak so that the destructor can run: a strong one kept by a centre would
    // hold the object alive, and the unregistering there would not happen.
    const std::weak_ptr<const void> me = std::weak_ptr<const ApplicationObjCObserver>(shared_from_this());
    AppleEventManager::Shared().SetEventHandler(me, EventSelector(this, &ApplicationObjCObserver::appReopen),
                                                MacStandIn::kCoreEventClass, MacStandIn::kAEReopenApplication);

    // AppKit posts sleep and wake on the workspace's own centre; an observer added to the default
    // centre would not receive them.
    NotificationCenter& workspace = NotificationCenter::WorkspaceCenter();
    workspace.AddObserver(me, Selector(this, &ApplicationObjCObserver::makeSleep), NSWorkspaceWillSleepNotification);
    workspace.AddObserver(me, Selector(this, &ApplicationObjCObserver::makeWake), NSWorkspaceDidWakeNotification);

    const std::pair<const wchar_t*, ObserverMethod> defaults[] = {
        {NSCurrentLocaleDidChangeNotification, &ApplicationObjCObserver::makeChangeLocale},
        {NSSystemClockDidChangeNotification, &ApplicationObjCObserver::makeChangeTime},
        {NSSystemTimeZoneDidChangeNotification, &ApplicationObjCObserver::makeChangeTime},
        {NSApplicationDidFinishLaunchingNotification, &ApplicationObjCObserver::applicationDidFinishLaunching},
        {NSApplicationWillFinishLaunchingNotification, &ApplicationObjCObserver::applicationWillFinishLaunching},
        {CWModeDidChangeNotification, &ApplicationObjCObserver::makeWLanChangeMode},
        {CWSSIDDidChangeNotification, &ApplicationObjCObserver::makeWLanChangeSSIDD},
        {CWBSSIDDidChangeNotification, &ApplicationObjCObserver::makeWLanChangeBSSID},
        {CWCountryCodeDidChangeNotification, &ApplicationObjCObserver::makeWLanChangeCountryCode},
        {CWLinkDidChangeNotification, &ApplicationObjCObserver::makeWLanChangeLink},
        {CWPowerDidChangeNotification, &ApplicationObjCObserver::makeWLanChangePower},
    };
    for (const auto& d : defaults)
        NotificationCenter::DefaultCenter().AddObserver(me, Selector(this, d.second), d.first);
}

// The last shared owner is gone by now, so weak references to this object have expired and
// shared_from_this would fail. Removal therefore goes by the plain address.
ApplicationObjCObserver::~ApplicationObjCObserver()
{
    NotificationCenter::WorkspaceCenter().RemoveObserver(this);
    NotificationCenter::DefaultCenter().RemoveObserver(this);
    CFStandIn::AutoreleasePool pool;
    AppleEventManager& events = AppleEventManager::Shared();
    events.RemoveEventHandler(MacStandIn::kCoreEventClass, MacStandIn::kAEReopenApplication);
    // The get-URL handler names this object: it goes with it (unless another observer took it over).
    if (events.HandlerTarget(MacStandIn::kInternetEventClass, MacStandIn::kAEGetURL) == this)
        events.RemoveEventHandler(MacStandIn::kInternetEventClass, MacStandIn::kAEGetURL);
}

void ApplicationObjCObserver::appReopen(const NSAppleEventDescriptor&, const NSAppleEventDescriptor&)
{
    MacSpec::SendApplicationActivated();
}

void ApplicationObjCObserver::handleGetURLEvent(const NSAppleEventDescriptor& event, const NSAppleEventDescriptor&)
{
    MacSpec::SendGetUrl(PlatformNative::NSStringToWString(event.StringValueForKeyword(MacStandIn::keyDirectObject)));
}

void ApplicationObjCObserver::makeSleep(const NSNotification&) { MacSpec::SendSystemSuspended(); }

void ApplicationObjCObserver::makeWake(const NSNotification&) { MacSpec::SendSystemResumed(); }

void ApplicationObjCObserver::makeChangeLocale(const NSNotification&) { MacSpec::SendSystemLocaleChanged(); }

// Serves both the clock and the time zone notification, so the receiver cannot tell which of the
// two changed.
void ApplicationObjCObserver::makeChangeTime(const NSNotification&) { MacSpec::SendTimeChanged(); }

// The six Wi-Fi handlers differ only in the flag they pass. The new value, such as the network
// name, is not read from the notification.
void ApplicationObjCObserver::makeWLanChangeMode(const NSNotification&)
{
    MacSpec::SendWLanChange(Platform::ModeChanged);
}

void ApplicationObjCObserver::makeWLanChangeSSIDD(const NSNotification&)
{
    MacSpec::SendWLanChange(Platform::SsidChanged);
}

void ApplicationObjCObserver::makeWLanChangeBSSID(const NSNotification&)
{
    MacSpec::SendWLanChange(Platform::BssidChanged);
}

void ApplicationObjCObserver::makeWLanChangeCountryCode(const NSNotification&)
{
    MacSpec::SendWLanChange(Platform::CountryCodeChanged);
}

void ApplicationObjCObserver::makeWLanChangeLink(const NSNotification&)
{
    MacSpec::SendWLanChange(Platform::LinkChanged);
}

void ApplicationObjCObserver::makeWLanChangePower(const NSNotification&)
{
    MacSpec::SendWLanChange(Platform::PowerChanged);
}

void ApplicationObjCObserver::applicationDidFinishLaunching(const NSNotification& n)
{
    // In an ordinary launch the first of the six keys is absent, so Follow returns null at once
    // and nothing is sent.
    const PlatformNative::PlistValue* data =
        Follow(n.userInfo, {NSApplicationLaunchUserNotificationKey, L"notification", L"request", L"content",
                            L"userInfo", L"data"});
    if (data == nullptr)
        return;  // not launched from a user notification, or one without data
    MacSpec::SendPlatformNotification(data->text);
}

// Registered this early so that a URL that launched the application is delivered too; a handler
// added only after launching has finished could miss it.
void ApplicationObjCObserver::applicationWillFinishLaunching(const NSNotification&)
{
    AppleEventManager::Shared().SetEventHandler(std::weak_ptr<const ApplicationObjCObserver>(shared_from_this()),
                                                EventSelector(this, &ApplicationObjCObserver::handleGetURLEvent),
                                                MacStandIn::kInternetEventClass, MacStandIn::kAEGetURL);
}
