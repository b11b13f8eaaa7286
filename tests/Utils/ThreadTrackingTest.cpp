/*
 * Checks that thread trackers report the begin and the end of a thread to the functions subscribed
 * at that moment. A subscription lasts as long as its handle, so the tests keep the handles and
 * reset them to unsubscribe.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "Utils/ThreadTracking.h"

using TestUtils::Fatal;

TEST(ThreadTrackingTest, TrackingEnabledAfterStartUpReportsNothing)
{
    // The module's own tracker was built before any subscription: it stays silent.
    std::vector<bool> reports;
    Utils::NotificationHandle h =
        Utils::AddThreadTracker([&reports](const Utils::ThreadTrackingInfo& i) { reports.push_back(i.m_begin); });
    EXPECT_TRUE(reports.empty());
    h.reset();
}

TEST(ThreadTrackingTest, TrackerMadeWhileEnabledReportsBeginAndEndInSubscriptionOrder)
{
    std::vector<std::string> reports;
    Utils::NotificationHandle first = Utils::AddThreadTracker(
        [&reports](const Utils::ThreadTrackingInfo& i) { reports.push_back(i.m_begin ? "1 begin" : "1 end"); });
    Utils::NotificationHandle second = Utils::AddThreadTracker(
        [&reports](const Utils::ThreadTrackingInfo& i) { reports.push_back(i.m_begin ? "2 begin" : "2 end"); });

    // The constructor reports the begin and the destructor the end, both on this thread, so no
    // other thread is needed.
    auto tracker = std::make_unique<Utils::detail::ThreadTracker>();
    EXPECT_EQ((std::vector<std::string>{"1 begin", "2 begin"}), reports);
    // Unsubscribing between begin and end shows that the end goes to those still subscribed: "2
    // end" must be missing from the final list.
    second.reset();  // independent subscriptions: the first one stays
    tracker.reset();
    EXPECT_EQ((std::vector<std::string>{"1 begin", "2 begin", "1 end"}), reports);
}

// An empty function is refused when it is subscribed, not at the first report.
TEST(ThreadTrackingDeathTest, EmptyTrackingFunction)
{
    EXPECT_DEATH(Utils::AddThreadTracker({}), Fatal("fn"));
}
