// How fast the host completes what it is given: its pace, which falls only when the sender held data
// back (time with nothing waiting, or a quiet stretch with nothing held back, is not the host's
// slowness), and the link's rate while results come, which counts a gap between them as time, up
// to a second. The time is the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "VdiCommon/CompletionPace.h"

using VdiCommon::CompletionPace;

namespace
{
    constexpr std::size_t c_packet = 1600;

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

// A link held busy for a second: its pace and its rate are what it carries.
TEST(CompletionPaceTest, ALinkHeldBusyShowsItsRate)
{
    for (const std::uint64_t rate : {64000u, 100000u, 200000u, 1000000u, 4000000u})
    {
        SCOPED_TRACE(rate);
        CompletionPace pace;
        Link link{pace};
        link.Run(rate, 100, true, 1000);
        EXPECT_NEAR(static_cast<double>(rate), static_cast<double>(pace.Pace()), rate * 0.03);
        EXPECT_NEAR(static_cast<double>(rate), static_cast<double>(pace.LinkRate()), rate * 0.03);
    }
}

// A host that sits on the writes it keeps (one that completes in batches) while the sender holds
// nothing back keeps its pace however long it sits; a host that completes nothing while data is
// held back is slow: its pace falls, to the slow pace once the windows taken are all slow, and
// comes back as soon when it completes fast again with data held back.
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
    EXPECT_NEAR(32000.0, static_cast<double>(pace.LinkRate()), 32000 * 0.1);

    // Results as fast as the sender sends, nothing held back, show nothing (a host's buffer takes
    // writes at once; the window the hold ended in counts by its share); the pace comes back once
    // the host completes fast with data held back.
    link.Run(4000000, 100, false, 1000 + CompletionPace::c_windows * CompletionPace::c_windowMs);
    EXPECT_LT(pace.Pace(), fast / 3);
    EXPECT_LT(pace.LinkRate(), fast / 3);
    link.Run(4000000, 100, true, 1000 + CompletionPace::c_windows * CompletionPace::c_windowMs);
    EXPECT_GT(pace.Pace(), 3800000u);
}

// One window whose results came in a burst (2.5 times the link's pace, as a loaded machine showed
// on a 64 KB/s link) moves the pace by its share of the windows only.
TEST(CompletionPaceTest, ABurstOfResultsInOneWindowMovesThePaceByItsShareOnly)
{
    for (const std::uint64_t rate : {200000u, 1000000u})
    {
        SCOPED_TRACE(rate);
        CompletionPace pace;
        Link link{pace};
        link.Run(rate, 400, true, 2000);
        link.Run(rate * 5 / 2, 400, true, CompletionPace::c_windowMs + 1);
        EXPECT_LT(pace.Pace(), rate * 3 / 2);
        link.Run(rate, 400, true, 2000);
        EXPECT_NEAR(static_cast<double>(rate), static_cast<double>(pace.Pace()), rate * 0.05);
    }
}

// The pace shows from the second window taken, its time running from the first moment's end (its
// results spanned c_spanMs).
TEST(CompletionPaceTest, ThePaceShowsFromTheSecondWindow)
{
    CompletionPace pace;
    Link link{pace};
    link.Run(1000000, 100, true, CompletionPace::c_spanMs + CompletionPace::c_windowMs + 2);
    EXPECT_EQ(0u, pace.Pace());
    link.Run(1000000, 100, true, CompletionPace::c_windowMs + 2);
    EXPECT_GT(pace.Pace(), 950000u);
}

namespace
{
    // The first results come together after 'waitMs' ('atOnce' writes, then a gap of 'gapMs' to
    // each next moment with 'perMoment' writes).
    struct StartRow
    {
        const char* name;
        std::uint32_t waitMs;
        std::size_t atOnce;
        std::uint32_t gapMs;
        std::size_t perMoment;
        std::uint64_t firstShown;  // what the first moment shows (its bytes over the wait before it)
        std::uint64_t laterShown;  // once later results show the link
    };
}

// The first results that come together waited through the host's start: they show the link's rate
// only over that whole wait (a slow link's first packet, a timer host's first tick), until results
// after them show it (a batching host that completes at once once enough waits shows its link then);
// after a wait longer than a second they show none (the host sat on its writes).
TEST(CompletionPaceTest, TheFirstResultsShowTheirBytesOverTheWholeWait)
{
    const StartRow rows[] = {
        {"slow link, 5 KB/s", 320, 1, 320, 1, 5000, 5000},
        {"timer host, 100 KB/s every 700 ms", 700, 44, 700, 44, 100571, 100571},
        {"host that completes once 150 wait (1.6 s: no rate), then 10 packets every 10 ms", 1600, 38, 10, 10, 0, 1600000},
    };
    for (const StartRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        CompletionPace pace;
        std::uint32_t now = 5000;
        for (std::size_t i = 0; i < row.atOnce + 4 * row.perMoment; ++i)
            pace.Sent(now, c_packet, true);
        EXPECT_EQ(0u, pace.LinkRate());
        now += row.waitMs;
        for (std::size_t i = 0; i < row.atOnce; ++i)
            pace.Answered(now, true);
        EXPECT_TRUE(pace.StartOnly());
        EXPECT_NEAR(static_cast<double>(row.firstShown), static_cast<double>(pace.LinkRate()), row.firstShown * 0.02);
        for (std::size_t m = 0; m < 3; ++m)
        {
            now += row.gapMs;
            for (std::size_t i = 0; i < row.perMoment; ++i)
                pace.Answered(now, true);
        }
        EXPECT_FALSE(pace.StartOnly());
        EXPECT_NEAR(static_cast<double>(row.laterShown), static_cast<double>(pace.LinkRate()), row.laterShown * 0.02);
    }
}

namespace
{
    // How the sender writes a burst that the host's buffer completes 'lateMs' after each write:
    // 'perStep' writes at a time, 'stepMs' apart, pausing 'pauseMs' after 'pauseAfter'.
    struct Writer
    {
        const char* name;
        std::size_t perStep;
        std::uint32_t stepMs;
        std::size_t pauseAfter = 0;
        std::uint32_t pauseMs = 0;
        std::uint32_t lateMs = 1;
    };
}

// A burst of results shows no rate until it has carried more than a host's buffer takes, however
// long the sender took to write it: a host whose buffer takes 256 KiB at once (163 writes, each
// completed a millisecond after it was written), then carries 12 KB/s, shows no rate through the
// burst and the link's once its next results have come, whether the sender wrote chunks of 41 at
// once, a write every 3 ms (a slow or loaded sender: the burst spans half a second) or paused 30 ms
// in the middle, or the host's results came 50 ms late (a loaded machine); the same at the
// session's first writes and after ten quiet seconds that followed a few small results (a socket
// buffer that emptied meanwhile), the sender holding data back in the burst or not.
TEST(CompletionPaceTest, ABurstOfResultsShowsNoRateUntilItCarriedMoreThanABuffer)
{
    const Writer writers[] = {{"chunks of 41", 41, 1},
                              {"a write every 3 ms", 1, 3},
                              {"a write every 3 ms, a 30 ms pause", 1, 3, 80, 30},
                              {"chunks of 41, each completed 50 ms late", 41, 50, 0, 0, 50}};
    const std::size_t c_bufferWrites = 256 * 1024 / c_packet;
    for (const Writer& writer : writers)
    {
        for (const bool earlierResults : {false, true})
        {
            for (const bool heldInBurst : {false, true})
            {
                SCOPED_TRACE(std::string(writer.name) +
                             (earlierResults ? ", after ten quiet seconds" : ", first writes") +
                             (heldInBurst ? ", held" : ", not held"));
                CompletionPace pace;
                std::uint32_t now = 5000;
                if (earlierResults)
                {
                    for (int i = 0; i < 4; ++i, now += 3)
                    {
                        pace.Sent(now, 100, false);
                        pace.Answered(now + 1, false);
                    }
                    now += 10000;
                }
                for (std::size_t written = 0; written < c_bufferWrites;)
                {
                    const std::size_t step = std::min(writer.perStep, c_bufferWrites - written);
                    for (std::size_t i = 0; i < step; ++i)
                        pace.Sent(now, c_packet, heldInBurst);
                    now += writer.lateMs;
                    for (std::size_t i = 0; i < step; ++i)
                        pace.Answered(now, heldInBurst);
                    ASSERT_EQ(0u, pace.LinkRate()) << "after " << written << " writes";
                    ASSERT_EQ(0u, pace.Pace()) << "after " << written << " writes";
                    now += writer.stepMs - writer.lateMs;
                    if (written < writer.pauseAfter && written + step >= writer.pauseAfter)
                        now += writer.pauseMs;
                    written += step;
                }
                for (std::size_t i = 0; i < 16; ++i)
                    pace.Sent(now, c_packet, true);
                EXPECT_TRUE(pace.StartOnly());
                for (int i = 0; i < 12; ++i)
                {
                    now += 133;
                    pace.Answered(now, true);
                    EXPECT_LT(pace.LinkRate(), 13000u) << "result " << i;
                }
                EXPECT_FALSE(pace.StartOnly());
                EXPECT_NEAR(12000.0, static_cast<double>(pace.LinkRate()), 12000 * 0.05);
                EXPECT_LT(pace.Pace(), 13000u);
            }
        }
    }
}

// A link faster than its sender completes each write at once: once its results have carried more
// than a buffer takes, they show its rate (a write a millisecond after it was written, the sender
// writing every 3 ms: 1.6 MB/s, the time with nothing waiting not the link's), from the first writes
// or after a quiet.
TEST(CompletionPaceTest, ResultsAtOnceBeyondABufferShowTheLinksRate)
{
    for (const bool earlierResults : {false, true})
    {
        SCOPED_TRACE(earlierResults ? "after ten quiet seconds" : "first writes");
        CompletionPace pace;
        std::uint32_t now = 5000;
        if (earlierResults)
        {
            pace.Sent(now, c_packet, false);
            pace.Answered(now + 1, false);
            now += 10000;
        }
        for (std::size_t i = 0; i < 2 * CompletionPace::c_bufferBytes / c_packet; ++i, now += 2)
        {
            pace.Sent(now, c_packet, true);
            pace.Answered(++now, true);
        }
        EXPECT_NEAR(1600000.0, static_cast<double>(pace.LinkRate()), 1600000 * 0.02);
    }
}

// The wait before the host's first result is its start (what it needs waiting before it completes,
// what the sender let wait meanwhile), not its pace: a host that completes nothing for 1.6 s while
// data is held back, then at 1 MB/s, shows 1 MB/s.
TEST(CompletionPaceTest, TheWaitBeforeTheFirstResultIsNotThePace)
{
    CompletionPace pace;
    Link link{pace};
    link.Run(0, 150, true, 1600);
    EXPECT_EQ(0u, pace.Pace());
    link.Run(1000000, 150, true, 3 * CompletionPace::c_windowMs);
    EXPECT_NEAR(1000000.0, static_cast<double>(pace.Pace()), 1000000 * 0.05);
}

// Time with nothing waiting is not counted: a host that completes a write a millisecond (200 sent
// at once, the sender holding the rest back), with ten seconds of nothing between the groups, shows
// a write a millisecond.
TEST(CompletionPaceTest, TimeWithNothingWaitingIsNotTheHosts)
{
    CompletionPace pace;
    std::uint32_t now = 4294960000u;  // the tick wraps on the way
    for (int group = 0; group < 50; ++group)
    {
        for (int i = 0; i < 200; ++i)
            pace.Sent(now, c_packet, true);
        for (int i = 0; i < 200; ++i)
            pace.Answered(++now, true);
        now += 10000;
    }
    EXPECT_NEAR(1600000.0, static_cast<double>(pace.Pace()), 1600000 * 0.01);
    EXPECT_NEAR(1600000.0, static_cast<double>(pace.LinkRate()), 1600000 * 0.01);
}

// A gap between results is time, up to a second: a host that completes ten packets every 260 ms,
// or every second, shows what it carries (61.5 KB/s, 16 KB/s; not ten packets in no time); a 64 KB/s
// link that stops for three seconds after every second it carries shows about half its rate (a
// stop counts for a second: one stop moves the rate for a second of windows only; the longest gap
// shown is the timer's period, never a stop's, nor a quiet after results that came one by one at
// the link's pace). A 16 KB/s link's
// gaps between writes (100 ms) are its own. A sender slower than its link does not make the link slow.
TEST(CompletionPaceTest, TheLinkRateCountsGapsAsTimeUpToASecond)
{
    for (const std::uint32_t every : {260u, 1000u})
    {
        SCOPED_TRACE(every);
        CompletionPace sparse;
        std::uint32_t now = 4294960000u;  // the tick wraps on the way
        for (int i = 0; i < 40; ++i)
        {
            while (sparse.Waiting() < 30 * c_packet)
                sparse.Sent(now, c_packet, true);
            now += every;
            for (int n = 0; n < 10; ++n)
                sparse.Answered(now, true);
        }
        const double rate = 10.0 * c_packet * 1000 / every;
        EXPECT_NEAR(rate, static_cast<double>(sparse.LinkRate()), rate * 0.05);
        EXPECT_EQ(every, sparse.UsualGap());
    }

    CompletionPace pace;
    Link link{pace};
    for (int i = 0; i < 8; ++i)
    {
        link.Run(64000, 200, true, 1000);
        link.Run(0, 200, true, 3000);
    }
    link.Run(64000, 200, true, 1);
    EXPECT_NEAR(32000.0, static_cast<double>(pace.LinkRate()), 32000 * 0.1);
    EXPECT_LT(pace.UsualGap(), 100u) << "a stop is no timer host's period";

    // A quiet after results that came one by one at the link's pace (a batching host waiting for
    // more after its batch, a short stop) is no period either, whatever its length; the gaps of a
    // timer host, whose results come together at its tick, are (above).
    for (const std::uint64_t rate : {16000u, 64000u, 271000u, 6000000u})
    {
        for (const std::uint32_t quietMs : {300u, 700u})
        {
            SCOPED_TRACE(std::to_string(rate) + " B/s, quiet " + std::to_string(quietMs) + " ms");
            CompletionPace batches;
            Link batchLink{batches};
            for (int i = 0; i < 8; ++i)
            {
                batchLink.Run(rate, 200, true, 500);
                batchLink.Run(0, 200, true, quietMs);
            }
            batchLink.Run(rate, 200, true, 1);
            EXPECT_LT(batches.UsualGap(), quietMs / 2);
            EXPECT_LT(batches.Period(), quietMs / 2);
        }
    }

    CompletionPace slow;
    Link slowLink{slow};
    slowLink.Run(16000, 20, true, 3000);
    EXPECT_NEAR(16000.0, static_cast<double>(slow.LinkRate()), 16000 * 0.05);

    // A sender slower than its link (a packet every 10 ms, nothing held back, as a loaded machine's
    // relay): its results come at its own pace, which is not the link's; once it holds data back,
    // the link's pace is taken.
    CompletionPace fast;
    Link fastLink{fast};
    fastLink.Run(4000000, 100, true, 1100);
    for (int i = 0; i < 300; ++i)
    {
        fast.Sent(fastLink.m_now, c_packet, false);
        fast.Answered(fastLink.m_now + 1, false);
        fastLink.m_now += 10;
    }
    EXPECT_GT(fast.LinkRate(), 3800000u);
    fastLink.Run(64000, 100, true, 2000);
    EXPECT_NEAR(64000.0, static_cast<double>(fast.LinkRate()), 64000 * 0.1);
}
