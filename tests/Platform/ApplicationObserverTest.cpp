#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/ApplicationObserver.h"
#include "Platform/MacImpl/ApplicationObserverNative.h"
#include "Platform/MacImpl/NotificationCenter.h"
#include "PlatformEventRecorder.h"
#include "StandInTestHelpers.h"

using MacStandIn::AppleEventManager;
using MacStandIn::NotificationCenter;
using MacStandIn::NSAppleEventDescriptor;
using PlatformTest::EventRecorder;

namespace
{
    // Takes the centre as an argument because the same name posted to the other centre must not
    // reach the observer.
    void Post(NotificationCenter& center, const wchar_t* name, const PlatformNative::PlistValue& userInfo = {})
    {
        center.Post(MacStandIn::NSNotification{name, userInfo});
    }

    void PostDefault(const wchar_t* name) { Post(NotificationCenter::DefaultCenter(), name); }

    // The result tells whether a handler took the event; the tests use it to see if one is
    // registered. With no url the event has no direct object, which differs from one with an empty
    // text.
    bool SendGetUrl(const boost::optional<std::wstring>& url)
    {
        NSAppleEventDescriptor event;
        event.directObject = url;
        return AppleEventManager::Shared().Send(MacStandIn::kInternetEventClass, MacStandIn::kAEGetURL, event);
    }

    bool SendReopen()
    {
        return AppleEventManager::Shared().Send(MacStandIn::kCoreEventClass, MacStandIn::kAEReopenApplication,
                                                NSAppleEventDescriptor());
    }

    // A dictionary with a single member. Nested calls build the path of keys that the observer has
    // to follow.
    PlatformNative::PlistValue Dict(const std::wstring& key, const PlatformNative::PlistValue& value)
    {
        PlatformNative::PlistValue d;
        d.kind = PlatformNative::PlistValue::Dict;
        d.members.emplace_back(key, value);
        return d;
    }

    // The kind stays at its default; only Dict() sets one.
    PlatformNative::PlistValue Text(const std::wstring& text)
    {
        PlatformNative::PlistValue v;
        v.text = text;
        return v;
    }

    // The user information of a launch from a user notification carrying 'data' (or none).
    PlatformNative::PlistValue LaunchInfo(const boost::optional<std::wstring>& data)
    {
        // Without data the innermost dictionary still has another key. The lookup thus gets to the
        // very end of the path and fails only there.
        PlatformNative::PlistValue userInfo = Dict(L"other", Text(L"x"));
        if (data)
            userInfo = Dict(L"data", Text(*data));
        // The data lies at launch key, notification, request, content, userInfo, data; each level
        // is a dictionary of its own.
        return Dict(NSApplicationLaunchUserNotificationKey,
                    Dict(L"notification", Dict(L"request", Dict(L"content", Dict(L"userInfo", userInfo)))));
    }
}

TEST(ApplicationObserverTest, NotificationsRaiseTheirPlatformEvents)
{
    std::unique_ptr<PlatformNative::ApplicationObjObserver> observer = PlatformNative::CreateApplicationObserver();
    EventRecorder<Platform::SystemSuspended> suspended;
    EventRecorder<Platform::SystemResumed> resumed;
    EventRecorder<Platform::SystemLocaleChanged> locale;
    EventRecorder<Platform::SystemTimeChanged> time;
    EventRecorder<Platform::OsxAppActivatedFromDock> dock;
    EventRecorder<Platform::WLanChange> wlan;

    // Sleep and wake are posted to the workspace centre; the other notifications here go to the
    // default one.
    Post(NotificationCenter::WorkspaceCenter(), NSWorkspaceWillSleepNotification);
    Post(NotificationCenter::WorkspaceCenter(), NSWorkspaceDidWakeNotification);
    // The count of suspended events below must therefore stay at one.
    PostDefault(NSWorkspaceWillSleepNotification);  // the default centre does not carry it
    PostDefault(NSCurrentLocaleDidChangeNotification);
    PostDefault(NSSystemClockDidChangeNotification);
    PostDefault(NSSystemTimeZoneDidChangeNotification);
    EXPECT_TRUE(SendReopen());
    // The order matters: the loop at the end expects the kind of event i to have the numeric value
    // i, from 0 for the mode to 5 for the power.
    for (const wchar_t* name : {CWModeDidChangeNotification, CWSSIDDidChangeNotification, CWBSSIDDidChangeNotification,
                                CWCountryCodeDidChangeNotification, CWLinkDidChangeNotification,
                                CWPowerDidChangeNotification})
        PostDefault(name);

    EXPECT_EQ(suspended.Count(), 1u);
    EXPECT_EQ(resumed.Count(), 1u);
    EXPECT_EQ(locale.Count(), 1u);
    EXPECT_EQ(time.Count(), 2u);  // one for the clock, one for the time zone
    EXPECT_EQ(dock.Count(), 1u);
    ASSERT_EQ(wlan.Count(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(static_cast<int>(wlan.m_events[i].m_kind), i);
}

TEST(ApplicationObserverTest, GetUrlIsHandledFromWillFinishLaunching)
{
    std::unique_ptr<PlatformNative::ApplicationObjObserver> observer = PlatformNative::CreateApplicationObserver();
    EventRecorder<Platform::GetUrl> urls;
    // The get-URL handler is not there from the start. Until the application is about to finish
    // launching the event finds no handler and is lost: it is not kept for later, as the count of
    // two shows.
    EXPECT_FALSE(SendGetUrl(std::wstring(L"brivalto://early")));
    PostDefault(NSApplicationWillFinishLaunchingNotification);
    EXPECT_TRUE(SendGetUrl(std::wstring(L"brivalto://call/7")));
    EXPECT_TRUE(SendGetUrl(boost::none));  // no direct object: an empty text
    ASSERT_EQ(urls.Count(), 2u);
    EXPECT_EQ(urls.m_events[0].m_url, L"brivalto://call/7");
    EXPECT_EQ(urls.m_events[1].m_url, L"");
}

TEST(ApplicationObserverTest, LaunchFromAUserNotificationCarriesItsData)
{
    std::unique_ptr<PlatformNative::ApplicationObjObserver> observer = PlatformNative::CreateApplicationObserver();
    EventRecorder<Platform::PlatformNotification> launches;
    // Three launches, of which only the last may raise an event: this one has no user information,
    // the second has the full path without the data key.
    Post(NotificationCenter::DefaultCenter(), NSApplicationDidFinishLaunchingNotification);  // a plain launch
    Post(NotificationCenter::DefaultCenter(), NSApplicationDidFinishLaunchingNotification, LaunchInfo(boost::none));
    Post(NotificationCenter::DefaultCenter(), NSApplicationDidFinishLaunchingNotification,
         LaunchInfo(std::wstring(L"call:42")));
    ASSERT_EQ(launches.Count(), 1u);
    EXPECT_EQ(launches.m_events[0].m_text, L"call:42");
}

TEST(ApplicationObserverTest, DestroyingTheObserverUndoesItsSubscriptions)
{
    // The recorders live outside the block, so they would still count an event raised after the
    // observer has gone.
    EventRecorder<Platform::SystemTimeChanged> time;
    EventRecorder<Platform::GetUrl> urls;
    {
        std::unique_ptr<PlatformNative::ApplicationObjObserver> observer = PlatformNative::CreateApplicationObserver();
        PostDefault(NSApplicationWillFinishLaunchingNotification);
        // Exactly one also means that no observer of an earlier test is still subscribed.
        EXPECT_EQ(NotificationCenter::DefaultCenter().ObserverCount(NSSystemClockDidChangeNotification), 1);
        EXPECT_EQ(NotificationCenter::WorkspaceCenter().ObserverCount(NSWorkspaceDidWakeNotification), 1);
    }
    EXPECT_EQ(NotificationCenter::DefaultCenter().ObserverCount(NSSystemClockDidChangeNotification), 0);
    EXPECT_EQ(NotificationCenter::WorkspaceCenter().ObserverCount(NSWorkspaceDidWakeNotification), 0);
    PostDefault(NSSystemClockDidChangeNotification);
    // Apple event handlers are registered apart from the notifications, so their removal is
    // checked by itself.
    EXPECT_FALSE(SendReopen());
    EXPECT_FALSE(SendGetUrl(std::wstring(L"x:")));  // the get-URL handler went with its observer
    EXPECT_EQ(time.Count(), 0u);
    EXPECT_EQ(urls.Count(), 0u);
}

// The reopen event has one handler for the whole process. Creating a second observer replaces the
// first one's handler, so a click gives one event and not two. Destroying either removes whatever
// handler is there, so after the first has gone the second is still alive but hears no reopen.
TEST(ApplicationObserverTest, AnyObserverGoingRemovesTheSharedReopenHandler)
{
    EventRecorder<Platform::OsxAppActivatedFromDock> dock;
    std::unique_ptr<PlatformNative::ApplicationObjObserver> first = PlatformNative::CreateApplicationObserver();
    std::unique_ptr<PlatformNative::ApplicationObjObserver> second = PlatformNative::CreateApplicationObserver();
    EXPECT_TRUE(SendReopen());
    EXPECT_EQ(dock.Count(), 1u);  // the second replaced the first's handler
    first.reset();
    EXPECT_FALSE(SendReopen());
}

TEST(ApplicationObserverTest, PlatformHandleKeepsTheNativeObserver)
{
    EventRecorder<Platform::SystemLocaleChanged> locale;
    boost::shared_ptr<Platform::ApplicationObserver> observer = Platform::CreateApplicationObserver();
    // Both filter functions return false here; the locale event below arrives through the
    // notification centre without them.
    EXPECT_FALSE(observer->InstallNativeEventFilter());
    long result = 0;
    EXPECT_FALSE(observer->NativeEventFilter("mac_generic_NSEvent", nullptr, &result));
    // The copies share one native observer. Letting go of the first pointer changes nothing, and
    // the subscription ends with the last one.
    boost::shared_ptr<Platform::ApplicationObserver> copy = observer;
    observer.reset();
    PostDefault(NSCurrentLocaleDidChangeNotification);
    EXPECT_EQ(locale.Count(), 1u);
    copy.reset();
    PostDefault(NSCurrentLocaleDidChangeNotification);
    EXPECT_EQ(locale.Count(), 1u);
}

TEST(ApplicationObserverTest, DestroyingWhileAnotherThreadPostsIsSafe)
{
    EventRecorder<Platform::SystemLocaleChanged> locale;
    std::unique_ptr<PlatformNative::ApplicationObjObserver> observer = PlatformNative::CreateApplicationObserver();
    // The 200 posts run against the destruction of the observer, so how many are counted differs
    // from run to run, from none to 200.
    std::thread poster([]() {
        for (int i = 0; i < 200; ++i)
            PostDefault(NSCurrentLocaleDidChangeNotification);
    });
    observer.reset();
    // The count is read only after the join, when no post can still be running. One more post must
    // then leave it unchanged, whatever its value.
    poster.join();
    const std::size_t seen = locale.Count();
    PostDefault(NSCurrentLocaleDidChangeNotification);
    EXPECT_EQ(locale.Count(), seen);
}

TEST(DockHandlerTest, InstalledIntoTheDelegatesClass)
{
    using MacStandIn::DelegateKind;
    PlatformTest::StandInScope standIn;
    EventRecorder<Platform::OsxAppActivatedFromDock> dock;

    // Without a delegate there is no class to put the handler into, so registering fails.
    MacStandIn::SetApplicationDelegate(DelegateKind::None);
    EXPECT_FALSE(Platform::RegisterDockHandler());

    MacStandIn::SetApplicationDelegate(DelegateKind::WithoutReopenMethod);
    // The delegate's class has no reopen method yet, so the click goes unanswered until the
    // handler is added.
    EXPECT_FALSE(MacStandIn::ClickDockIcon());
    EXPECT_TRUE(Platform::RegisterDockHandler());  // added
    EXPECT_TRUE(MacStandIn::ClickDockIcon());
    EXPECT_EQ(dock.Count(), 1u);
    // A second registration must succeed too, and must not take the earlier handler for the
    // delegate's own method.
    EXPECT_TRUE(Platform::RegisterDockHandler());  // again: replaces itself

    MacStandIn::SetApplicationDelegate(DelegateKind::WithReopenMethod);
    EXPECT_TRUE(Platform::RegisterDockHandler());  // replaced
    EXPECT_TRUE(MacStandIn::ClickDockIcon());
    EXPECT_EQ(dock.Count(), 2u);
    // The handler stands in for the delegate's method and does not call on to it.
    EXPECT_EQ(MacStandIn::OriginalReopenCalls(), 0);
}
