/*
 * Checks how platform events travel from the MacSpec::Send calls to their subscribers through the
 * one notification group of the process. A test first makes a recorder for each event type it
 * cares about, then sends, then looks at what the recorders collected; an event sent before its
 * recorder exists would not be counted. The group outlives the tests, so a recorder left
 * subscribed by one of them would spoil the later check that nobody listens. The last test watches
 * the debug log instead, as two of the events leave a line there even without subscribers.
 */
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/MacImpl/PlatformEventsMac.h"
#include "PlatformEventRecorder.h"
#include "Utils/DebugLogFile.h"

template<class T>
using Recorder = PlatformTest::EventRecorder<T>;

TEST(PlatformEventsTest, OneGroupForTheProcessWhicheverThreadAsksFirst)
{
    Platform::PlatformNotifications* seen[2] = {};
    // Each thread writes its own element and both are joined before the array is read, so no lock
    // is needed.
    std::thread a([&seen]() { seen[0] = &Platform::Notifications(); });
    std::thread b([&seen]() { seen[1] = &Platform::Notifications(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &Platform::Notifications());
}

TEST(PlatformEventsTest, EachSendRaisesItsOwnEventType)
{
    Recorder<Platform::OsxAppActivatedFromDock> dock;
    Recorder<Platform::SystemSuspended> suspended;
    Recorder<Platform::SystemResumed> resumed;
    Recorder<Platform::SystemLocaleChanged> locale;
    Recorder<Platform::SystemTimeChanged> time;
    Recorder<Platform::PlatformNotification> launch;

    MacSpec::SendApplicationActivated();
    MacSpec::SendSystemSuspended();
    // Resumed is sent twice while the others go once, so an event delivered under the wrong type
    // shows up as a wrong count.
    MacSpec::SendSystemResumed();
    MacSpec::SendSystemResumed();
    MacSpec::SendSystemLocaleChanged();
    MacSpec::SendTimeChanged();
    MacSpec::SendPlatformNotification(L"data text");

    EXPECT_EQ(dock.m_events.size(), 1u);
    EXPECT_EQ(suspended.m_events.size(), 1u);
    EXPECT_EQ(resumed.m_events.size(), 2u);
    EXPECT_EQ(locale.m_events.size(), 1u);
    EXPECT_EQ(time.m_events.size(), 1u);
    ASSERT_EQ(launch.m_events.size(), 1u);
    EXPECT_EQ(launch.m_events[0].m_text, L"data text");
}

TEST(PlatformEventsTest, WLanChangesCarryTheirKind)
{
    Recorder<Platform::WLanChange> wlan;
    const Platform::WLanChangeType kinds[] = {Platform::ModeChanged, Platform::SsidChanged, Platform::BssidChanged,
                                              Platform::CountryCodeChanged, Platform::LinkChanged,
                                              Platform::PowerChanged};
    for (Platform::WLanChangeType kind : kinds)
        MacSpec::SendWLanChange(kind);
    ASSERT_EQ(wlan.m_events.size(), 6u);
    // The kinds are sent in the order of their numeric values, so event i must hold value i:
    // ModeChanged comes first as 0, PowerChanged last as 5. Reordering the enum breaks this.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(static_cast<int>(wlan.m_events[i].m_kind), i);
}

TEST(PlatformEventsTest, AnUrlSubscriberKeepsItsOwnCopy)
{
    Recorder<Platform::GetUrl> urls;
    std::wstring url = L"brivalto://call/123";
    MacSpec::SendGetUrl(url);
    // Changes the sender's string after the send; a recorded event that merely referred to it
    // would now begin with X.
    url[0] = L'X';
    ASSERT_EQ(urls.m_events.size(), 1u);
    EXPECT_EQ(urls.m_events[0].m_url, L"brivalto://call/123");
}

TEST(PlatformEventsTest, AHandlerMaySendAnotherEvent)
{
    Recorder<Platform::SystemLocaleChanged> locale;
    // The locale event is sent while the suspend event is still being delivered, so sending must
    // work from inside a handler.
    Utils::NotificationHandle nested = Platform::Notifications().Get<Platform::SystemSuspended>().m_notification
        .CreateHandle([](Platform::SystemSuspended) { MacSpec::SendSystemLocaleChanged(); });
    MacSpec::SendSystemSuspended();
    EXPECT_EQ(locale.m_events.size(), 1u);
}

TEST(PlatformEventsTest, SendingATypeNobodySubscribedToNotifiesNobody)
{
    MacSpec::SendTimeChanged();
    EXPECT_EQ(Platform::Notifications().Get<Platform::SystemTimeChanged>().m_notification.Count(), 0);
}

// The debug log redirect is process-wide: the checks run in a child process.
TEST(PlatformEventsDeathTest, SuspendAndResumeAreLoggedEvenWithoutSubscribers)
{
    auto child = []() {
        std::wstring lines;
        Utils::DebugLogFile::SetRedirect([&lines](const std::wstring& t) { lines += t + L"|"; });
        MacSpec::SendSystemSuspended();
        MacSpec::SendSystemResumed();
        MacSpec::SendSystemLocaleChanged();
        // The exit code carries the verdict, since the parent cannot see the child's lines. The
        // locale change must add no line, so any third entry fails the comparison.
        std::exit(lines == L"System suspended.|System resumed.|" ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}
