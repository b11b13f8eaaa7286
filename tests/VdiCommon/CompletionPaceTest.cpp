// How fast the host completes what it is given, and the bytes it may be given to wait: two
// seconds of that pace, never below the floor. The pace falls only when the sender held data back,
// and time with nothing waiting, or a quiet stretch with nothing held back, is not the host's slowness.
// The send backlog holds data back above that bound (above a batch learnt, and but while it probes
// a host with no pace known). The time is the test's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "VdiCommon/CompletionPace.h"
#include "VdiCommon/SendBacklog.h"

using VdiCommon::CompletionPace;
using VdiCommon::SendBacklog;

namespace
{
    constexpr std::size_t c_packet = 1600;
    constexpr std::uint64_t c_floor = CompletionPace::c_floorBytes;

    // A host whose link completes 'bytesPerSecond', fed so that 'keep' packets always wait; the
    // sender holds data back ('held') or not. Runs for 'ms' of the test's time, a millisecond a step.
    struct Link
    {
        CompletionPace& m_pace;
        std::uint32_t m_now = 100000;
        double m_credit = 0;

        void Run(std::uint64_t bytesPerSecond, std::size_t keep, bool held, std::uint32_t ms)
        {
            for (std::uint32_t i = 0; i < ms; ++i)
            {
                while (m_pace.Waiting() < keep * c_packet)
                    m_pace.Sent(m_now, c_packet, held);
                ++m_now;
                m_credit += static_cast<double>(bytesPerSecond) / 1000;
                for (; m_credit >= c_packet && m_pace.Waiting() > 0; m_credit -= c_packet)
                    m_pace.Answered(m_now, held);
            }
        }
    };
}

TEST(CompletionPaceTest, UntilAPaceShowsTheFloorBoundsTheBytesWaiting)
{
    CompletionPace pace;
    EXPECT_EQ(0u, pace.Pace());
    EXPECT_EQ(c_floor, pace.Bound());
    pace.Sent(5, c_floor - 1, false);
    EXPECT_FALSE(pace.Over());
    pace.Sent(5, 1, false);
    EXPECT_FALSE(pace.Over());
    pace.Sent(5, 1, false);
    EXPECT_TRUE(pace.Over());
    EXPECT_FALSE(pace.Resumable());
}

// A link held busy for a second: its pace is measured, and the bound is two seconds of it, or the
// floor for a link slower than half the floor a second.
TEST(CompletionPaceTest, TheBoundIsTwoSecondsOfTheMeasuredPaceOrTheFloor)
{
    const struct
    {
        std::uint64_t rate;
        std::uint64_t bound;
    } cases[] = {
        {64000, c_floor},
        {100000, c_floor},
        {200000, 400000},
        {1000000, 2000000},
        {4000000, 8000000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        CompletionPace pace;
        Link link{pace};
        link.Run(c.rate, 100, true, 1000);
        EXPECT_NEAR(static_cast<double>(c.rate), static_cast<double>(pace.Pace()), c.rate * 0.03);
        EXPECT_NEAR(static_cast<double>(c.bound), static_cast<double>(pace.Bound()), c.bound * 0.03);
    }
}

// A host that sits on the writes it keeps (one that completes in batches) while the sender holds
// nothing back keeps its pace however long it sits; a host that completes nothing while data is
// held back is slow: its pace falls, to the slow pace once the windows taken are all slow, and
// comes back as soon when it completes fast again.
TEST(CompletionPaceTest, APaceFallsOnlyFromATimeTheSenderHeldDataBack)
{
    CompletionPace pace;
    Link link{pace};
    link.Run(4000000, 100, true, 1000);
    const std::uint64_t fast = pace.Pace();
    ASSERT_GT(fast, 3800000u);

    link.Run(0, 100, false, 600000);  // ten minutes, nothing held back
    link.Run(1600 * 1000, 100, false, 1);
    EXPECT_EQ(fast, pace.Pace());

    link.Run(0, 100, true, 5000);  // five seconds with data held back
    link.Run(1600 * 1000, 100, true, 1);
    EXPECT_LT(pace.Pace(), fast / 4);
    link.Run(32000, 100, true, 1000 + CompletionPace::c_windows * CompletionPace::c_windowMs);
    EXPECT_NEAR(32000.0, static_cast<double>(pace.Pace()), 32000 * 0.1);
    EXPECT_EQ(c_floor, pace.Bound());

    link.Run(4000000, 100, false, 1000 + CompletionPace::c_windows * CompletionPace::c_windowMs);
    EXPECT_GT(pace.Pace(), 3800000u);
}

// One window whose results came in a burst (2.5 times the link's pace, as a loaded machine showed
// on a 64 KB/s link) moves the pace by its share of the windows only: the bound never takes the
// burst as the link's pace.
TEST(CompletionPaceTest, ABurstOfResultsInOneWindowCannotMultiplyTheBound)
{
    for (const std::uint64_t rate : {200000u, 1000000u})
    {
        SCOPED_TRACE(rate);
        CompletionPace pace;
        Link link{pace};
        link.Run(rate, 400, true, 2000);
        const std::uint64_t bound = pace.Bound();
        link.Run(rate * 5 / 2, 400, true, CompletionPace::c_windowMs + 1);
        EXPECT_LT(pace.Bound(), bound * 3 / 2) << bound;
        link.Run(rate, 400, true, 2000);
        EXPECT_NEAR(static_cast<double>(bound), static_cast<double>(pace.Bound()), bound * 0.05);
    }
}

// The pace is known from the first window in which the host completed something; until two
// windows are taken the floor holds.
TEST(CompletionPaceTest, APaceIsKnownFromTheFirstWindowAndBindsFromTheSecond)
{
    CompletionPace pace;
    Link link{pace};
    link.Run(4000000, 100, true, CompletionPace::c_windowMs - 1);
    EXPECT_FALSE(pace.Known());
    link.Run(4000000, 100, true, 2);
    EXPECT_TRUE(pace.Known());
    EXPECT_EQ(c_floor, pace.Bound());
    link.Run(4000000, 100, true, CompletionPace::c_windowMs);
    EXPECT_GT(pace.Bound(), 7000000u);
}

// Time with nothing waiting is not counted: a host that completes each packet a millisecond after
// it came, with ten seconds of nothing between them, shows a packet a millisecond.
TEST(CompletionPaceTest, TimeWithNothingWaitingIsNotTheHosts)
{
    CompletionPace pace;
    std::uint32_t now = 4294960000u;  // the tick wraps on the way
    for (int i = 0; i < 1000; ++i)
    {
        pace.Sent(now, c_packet, false);
        pace.Answered(now + 1, false);
        now += 10000;
    }
    EXPECT_NEAR(1600000.0, static_cast<double>(pace.Pace()), 1600000 * 0.01);
}

// The send backlog with packets of 1600 bytes and no pace shown: more bytes than the floor begin a
// hold well below the count's mark, which ends once no more wait than a client that completes in
// batches keeps (150 packets; a quarter of the floor free would be 122, which such a host never
// reaches) and the count is at its low mark; a stall then probes with the count alone (no pace is
// known: the host may complete only once more wait).
TEST(CompletionPaceTest, TheSendBacklogHoldsAboveTheBoundAndProbesWithoutAPaceByTheCountAlone)
{
    SendBacklog backlog;
    std::uint32_t now = 1000;
    const std::size_t overFloor = c_floor / c_packet + 1;  // 164 packets
    ASSERT_LT(overFloor, SendBacklog::c_lowWater);
    EXPECT_EQ(overFloor - 1, backlog.Room(c_packet));
    for (std::size_t i = 1; i < overFloor; ++i)
        EXPECT_EQ(SendBacklog::None, backlog.Sent(now, c_packet)) << i;
    EXPECT_EQ(SendBacklog::Began, backlog.Sent(now, c_packet));
    EXPECT_TRUE(backlog.Full());
    EXPECT_EQ(SendBacklog::c_highWater, backlog.HoldMark());

    const std::size_t resumeAt = CompletionPace::c_batchKeptBytes / c_packet;  // 150 packets
    ASSERT_GT(CompletionPace::c_batchKeptBytes, c_floor - c_floor / 4);
    for (std::size_t n = overFloor; n > resumeAt + 1; --n)
        EXPECT_EQ(SendBacklog::None, backlog.Answered(++now)) << n;
    EXPECT_TRUE(backlog.Full());
    EXPECT_EQ(SendBacklog::Ended, backlog.Answered(++now));
    EXPECT_EQ(resumeAt, backlog.Count());

    // Up again and quiet for the stall interval: a probe, and bytes no longer hold.
    while (!backlog.Full())
        backlog.Sent(now, c_packet);
    now += SendBacklog::c_stallMs;
    EXPECT_EQ(SendBacklog::Raised | SendBacklog::Ended, backlog.Stall(now));
    EXPECT_EQ(SendBacklog::c_topMark - backlog.Count(), backlog.Room(c_packet));
    while (backlog.Count() < SendBacklog::c_topMark)
        EXPECT_EQ(SendBacklog::None, backlog.Sent(now, c_packet)) << backlog.Count();
    EXPECT_EQ(SendBacklog::Began, backlog.Sent(now, c_packet));
}

// A slow link (64 KB/s) whose completions stop for twice the stall interval and more (a pause of
// the link, or of the host's thread): the pace it has shown is what holds, so nothing is raised and
// no more bytes than its bound wait.
TEST(CompletionPaceTest, AStallOfALinkWithAKnownPaceRaisesNothing)
{
    SendBacklog backlog;
    std::uint32_t now = 1000;
    while (!backlog.Full())
        backlog.Sent(now, c_packet);
    for (int i = 0; i < 40; ++i)  // a second at 64 KB/s, the sender refilling
    {
        now += 25;
        backlog.Answered(now);
        while (!backlog.Full() && backlog.Room(c_packet) > 0)
            backlog.Sent(now, c_packet);
        backlog.Hold(now);  // the sender has more than the room
    }
    ASSERT_TRUE(backlog.Full());
    ASSERT_TRUE(backlog.Pace().Known());
    for (const std::uint32_t gap : {SendBacklog::c_stallMs, 400u, 1000u, 5000u})
    {
        SCOPED_TRACE(gap);
        EXPECT_EQ(SendBacklog::None, backlog.Stall(now + gap));
        EXPECT_TRUE(backlog.Full());
        EXPECT_EQ(0u, backlog.Room(c_packet));
        EXPECT_LE(backlog.Pace().Waiting(), backlog.Pace().Bound() + c_packet);
    }
    EXPECT_EQ(SendBacklog::c_highWater, backlog.HoldMark());
}
