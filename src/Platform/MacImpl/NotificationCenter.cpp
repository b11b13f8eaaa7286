/*
 * Delivers notifications and Apple events to registered callbacks on the thread that posts them.
 * Registrations hold their object weakly, beside its plain address for removal and lookup. Post
 * and Send copy what they need under the one mutex and release it before calling out, so a
 * callback may register, remove or post in turn. The object is locked into a shared_ptr around its
 * call, and a registration whose object is gone is skipped.
 */
#include "Platform/MacImpl/NotificationCenter.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "Platform/MacImpl/CFObject.h"

const wchar_t* const NSWorkspaceWillSleepNotification = L"NSWorkspaceWillSleepNotification";
const wchar_t* const NSWorkspaceDidWakeNotification = L"NSWorkspaceDidWakeNotification";
// The text differs from the constant's name here, as it does for the CW names below. Post compares
// texts, so observers and posters should both use the constants.
const wchar_t* const NSCurrentLocaleDidChangeNotification = L"kCFLocaleCurrentLocaleDidChangeNotification";
const wchar_t* const NSSystemClockDidChangeNotification = L"NSSystemClockDidChangeNotification";
const wchar_t* const NSSystemTimeZoneDidChangeNotification = L"NSSystemTimeZoneDidChangeNotification";
const wchar_t* const NSApplicationDidFinishLaunchingNotification = L"NSApplicationDidFinishLaunchingNotification";
const wchar_t* const NSApplicationWillFinishLaunchingNotification = L"NSApplicationWillFinishLaunchingNotification";
const wchar_t* const NSApplicationLaunchUserNotificationKey = L"NSApplicationLaunchUserNotificationKey";
const wchar_t* const CWModeDidChangeNotification = L"com.apple.coreWLAN.notification.mode";
const wchar_t* const CWSSIDDidChangeNotification = L"com.apple.coreWLAN.notification.ssid";
const wchar_t* const CWBSSIDDidChangeNotification = L"com.apple.coreWLAN.notification.bssid";
const wchar_t* const CWCountryCodeDidChangeNotification = L"com.apple.coreWLAN.notification.countrycode";
const wchar_t* const CWLinkDidChangeNotification = L"com.apple.coreWLAN.notification.link";
const wchar_t* const CWPowerDidChangeNotification = L"com.apple.coreWLAN.notification.power";

namespace
{
    struct Observation
    {
        std::weak_ptr<const void> observer;
        // The address at registration, only compared and never dereferenced. It still identifies
        // the observer once the weak pointer has expired, so removal works from the observer's own
        // destructor.
        const void* identity;
        MacStandIn::NotificationMethod method;
        std::wstring name;
    };

    struct AppleEventHandler
    {
        std::weak_ptr<const void> target;
        const void* identity;
        MacStandIn::AppleEventMethod method;
    };

    // Not recursive, so it must not be held while a callback runs: a callback that adds an
    // observer would deadlock.
    std::mutex g_centreMutex;  // guards every centre and the event manager

    std::map<std::pair<std::uint32_t, std::uint32_t>, AppleEventHandler>& Handlers()
    {
        // Keyed by event class and event id, in that order.
        static auto* handlers = new std::map<std::pair<std::uint32_t, std::uint32_t>, AppleEventHandler>();
        return *handlers;
    }
}

struct MacStandIn::NotificationCenter::Impl
{
    std::vector<Observation> observations;
};

MacStandIn::NotificationCenter& MacStandIn::NotificationCenter::WorkspaceCenter()
{
    // The two centres are separate objects with separate lists, so an observer of one does not
    // hear what is posted to the other.
    static auto* center = new NotificationCenter();  // never destroyed
    return *center;
}

MacStandIn::NotificationCenter& MacStandIn::NotificationCenter::DefaultCenter()
{
    static auto* center = new NotificationCenter();  // never destroyed
    return *center;
}

MacStandIn::NotificationCenter::NotificationCenter() : m_impl(new Impl()) {}

MacStandIn::NotificationCenter::~NotificationCenter() = default;

void MacStandIn::NotificationCenter::AddObserver(const std::weak_ptr<const void>& observer,
                                                 const NotificationMethod& method, const std::wstring& name)
{
    std::lock_guard<std::mutex> lock(g_centreMutex);
    // Nothing is checked for duplicates: an observer registered twice for a name is called twice
    // per post.
    m_impl->observations.push_back(Observation{observer, observer.lock().get(), method, name});
}

void MacStandIn::NotificationCenter::RemoveObserver(const void* observer)
{
    std::lock_guard<std::mutex> lock(g_centreMutex);
    std::vector<Observation>& list = m_impl->observations;
    // remove_if keeps the remaining entries in their order, which Post depends on to call
    // observers in the order they registered.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [observer](const Observation& o) { return o.identity == observer; }),
               list.end());
}

void MacStandIn::NotificationCenter::Post(const NSNotification& notification)
{
    // A snapshot, so changes made by a callback do not disturb the loop. An observer added during
    // a post first hears the next one, and one removed during it is still called if it was already
    // in the snapshot and is alive.
    std::vector<Observation> targets;
    {
        std::lock_guard<std::mutex> lock(g_centreMutex);
        for (const Observation& o : m_impl->observations)
        {
            if (o.name == notification.name)
                targets.push_back(o);
        }
    }
    for (const Observation& o : targets)
    {
        // One pool per observer, so what a method autoreleases is gone before the next method
        // runs. It is declared before alive and so outlives it: if alive holds the last reference,
        // the observer's destructor still runs inside the pool.
        CFStandIn::AutoreleasePool pool;
        const std::shared_ptr<const void> alive = o.observer.lock();
        if (alive)
            o.method(notification);
    }
}

int MacStandIn::NotificationCenter::ObserverCount(const std::wstring& name)
{
    std::lock_guard<std::mutex> lock(g_centreMutex);
    const std::vector<Observation>& list = m_impl->observations;
    // Counts registrations, not objects: an observer registered twice counts as 2, and one that is
    // gone counts until it is removed.
    return static_cast<int>(
        std::count_if(list.begin(), list.end(), [&name](const Observation& o) { return o.name == name; }));
}

MacSpec::NSString* MacStandIn::NSAppleEventDescriptor::StringValueForKeyword(std::uint32_t keyword) const
{
    // Only the direct object is known, so another keyword gives nil just like an absent value. A
    // direct object that is present but empty still goes through the conversion.
    if (keyword != keyDirectObject || !directObject)
        return nullptr;
    return MacSpec::WstringToNSString(*directObject);
}

MacStandIn::AppleEventManager& MacStandIn::AppleEventManager::Shared()
{
    static auto* manager = new AppleEventManager();  // never destroyed
    return *manager;
}

void MacStandIn::AppleEventManager::SetEventHandler(const std::weak_ptr<const void>& target,
                                                    const AppleEventMethod& method, std::uint32_t eventClass,
                                                    std::uint32_t eventId)
{
    std::lock_guard<std::mutex> lock(g_centreMutex);
    // Assigning through the key replaces an earlier handler for the same class and id, whatever
    // its target was.
    Handlers()[{eventClass, eventId}] = AppleEventHandler{target, target.lock().get(), method};
}

void MacStandIn::AppleEventManager::RemoveEventHandler(std::uint32_t eventClass, std::uint32_t eventId)
{
    std::lock_guard<std::mutex> lock(g_centreMutex);
    Handlers().erase({eventClass, eventId});
}

const void* MacStandIn::AppleEventManager::HandlerTarget(std::uint32_t eventClass, std::uint32_t eventId)
{
    std::lock_guard<std::mutex> lock(g_centreMutex);
    const auto it = Handlers().find({eventClass, eventId});
    // The address is returned even if the target has gone since, so use it for comparison only.
    return it == Handlers().end() ? nullptr : it->second.identity;
}

bool MacStandIn::AppleEventManager::Send(std::uint32_t eventClass, std::uint32_t eventId,
                                         const NSAppleEventDescriptor& event)
{
    AppleEventHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_centreMutex);
        const auto it = Handlers().find({eventClass, eventId});
        if (it == Handlers().end())
            return false;
        // The copy lets the method replace or remove its own handler while it runs.
        handler = it->second;
    }
    const std::shared_ptr<const void> alive = handler.target.lock();
    // A dead target gives the same answer as no handler, but its entry stays until it is removed
    // or replaced.
    if (!alive)
        return false;
    CFStandIn::AutoreleasePool pool;
    // The reply is an empty temporary that lasts only for this call, so a method must not keep a
    // reference to it.
    handler.method(event, NSAppleEventDescriptor());
    return true;
}
