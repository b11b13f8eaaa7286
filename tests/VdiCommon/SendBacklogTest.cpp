// The send backlog as one model, driven against simulated hosts on the test's clock (a millisecond a
// step): a sender that passes chunks of packets on while there is room, and a host that is a link
// of a given rate (paused for a while, or falling to another rate) or one that completes only once
// more than a number of writes wait. What is checked is what the model promises: what waits against
// what the link drains (the cap; half a second of the rate), the start's ramp, a batch believed only
// when seen twice and forgotten when the link no longer carries it in time, a next step for every
// stall, the hold's hysteresis and the ceiling of the owner's own packets. The grid of links, hosts
// and the session's pings is SendBacklogGridTest.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "VdiCommon/SendBacklog.h"

using VdiCommon::SendBacklog;

namespace
{
    constexpr std::size_t c_writeBytes = 1600;
    constexpr std::size_t c_chunkPackets = 41;  // a 64 KiB chunk of the module's

    // A host: a link completing 'rate' bytes a second (paused from 'pauseAt' for 'pauseMs', falling
    // to 'fallTo' at 'fallAt' when set), or, with 'lag' and no rate, one that completes only once
    // more than 'lag' writes wait, then down to 3/4 of it (their results 'resultDelayMs' later, while
    // more are sent, as from a host whose thread runs late); with both, a link that takes batches.
    struct HostModel
    {
        std::uint64_t rate = 0;
        std::size_t lag = 0;
        std::uint32_t pauseAt = 0;
        std::uint32_t pauseMs = 0;
        std::uint32_t resultDelayMs = 0;
        std::uint32_t fallAt = 0;
        std::uint64_t fallTo = 0;
        std::size_t keep = 0;  // the writes a batch leaves waiting (0: 3/4 of the lag)
    };

    // What a run saw.
    struct Seen
    {
        std::uint64_t mostBytes = 0;       // waiting, at any time
        std::uint64_t mostBytesLater = 0;  // waiting from 'laterFrom' on
        std::size_t mostCount = 0;
        std::uint32_t heldQuietMs = 0;  // held with no result in the last millisecond, in total
        int raised = 0;
        int learnt = 0;
        int lowered = 0;
        int beyond = 0;
        std::uint64_t sentBytes = 0;
        std::uint32_t doneAt = 0;  // when everything was sent and the host had taken it (0: not)
    };

    class Simulation
    {
    public:
        // The sender passes chunks of 'chunkPackets' on, one a millisecond.
        explicit Simulation(const HostModel& host, std::size_t chunkPackets = c_chunkPackets)
            : m_host(host), m_chunkPackets(chunkPackets)
        {
        }

        // Sends 'bytes' (whole packets) for at most 'ms'; what waits from 'laterFrom' ms on is
        // Seen::mostBytesLater.
        Seen Run(std::uint64_t bytes, std::uint32_t ms, std::uint32_t laterFrom = 0)
        {
            for (std::uint32_t t = 0; t < ms; ++t)
            {
                Step(bytes);
                if (t >= laterFrom)
                    m_seen.mostBytesLater = std::max(m_seen.mostBytesLater, m_backlog.Pace().Waiting());
                if (m_seen.sentBytes >= bytes && m_backlog.Count() <= m_host.lag && m_seen.doneAt == 0)
                    m_seen.doneAt = t;
            }
            return m_seen;
        }

        SendBacklog& Backlog() { return m_backlog; }

    private:
        void Tally(unsigned turn)
        {
            m_seen.raised += (turn & SendBacklog::Raised) != 0 ? 1 : 0;
            m_seen.learnt += (turn & SendBacklog::Learnt) != 0 ? 1 : 0;
            m_seen.lowered += (turn & SendBacklog::Lowered) != 0 ? 1 : 0;
            m_seen.beyond += (turn & SendBacklog::Beyond) != 0 ? 1 : 0;
        }

        void Step(std::uint64_t bytes)
        {
            ++m_now;
            // The sender: a chunk at a time, the part that has room; more than the room holds.
            if (!m_backlog.Full() && m_seen.sentBytes < bytes)
            {
                const std::size_t room = m_backlog.Room(c_writeBytes);
                std::size_t n = std::min(room, m_chunkPackets);
                if (room < m_chunkPackets)
                    Tally(m_backlog.Hold(m_now));
                for (; n > 0 && m_seen.sentBytes < bytes; --n)
                {
                    Tally(m_backlog.Sent(m_now, c_writeBytes));
                    m_seen.sentBytes += c_writeBytes;
                }
            }
            const bool answered = m_host.rate == 0 ? CompleteBatch() : CompleteAtRate();
            if (m_backlog.Full() && !answered)
                ++m_seen.heldQuietMs;
            if (m_backlog.Full() || m_backlog.Probing())
                Tally(m_backlog.Stall(m_now));
            m_seen.mostBytes = std::max(m_seen.mostBytes, m_backlog.Pace().Waiting());
            m_seen.mostCount = std::max(m_seen.mostCount, m_backlog.Count());
        }

        // The link takes the oldest writes at its rate (with a lag, only once more than the lag
        // wait, then down to 3/4 of it).
        bool CompleteAtRate()
        {
            const std::uint32_t t = m_now - c_start;
            if (t >= m_host.pauseAt && t < m_host.pauseAt + m_host.pauseMs)
            {
                m_credit = 0;
                return false;
            }
            const double rate = static_cast<double>(m_host.fallAt != 0 && t >= m_host.fallAt ? m_host.fallTo : m_host.rate);
            m_credit = std::min(std::max(rate / 50, 2.0 * c_writeBytes), m_credit + rate / 1000);
            m_batch = m_batch || m_backlog.Count() > m_host.lag;
            const std::size_t keep = !m_batch ? m_backlog.Count() : m_host.keep != 0 ? m_host.keep : m_host.lag - m_host.lag / 4;
            bool any = false;
            for (; m_credit >= c_writeBytes && m_backlog.Count() > keep; m_credit -= c_writeBytes)
            {
                Tally(m_backlog.Answered(m_now));
                any = true;
            }
            if (m_backlog.Count() <= keep)
            {
                m_batch = false;
                m_credit = 0;  // an idle link saves nothing up
            }
            return any;
        }

        // The host takes the writes above 3/4 of its lag once more than the lag wait at it (the
        // writes it took and has not answered yet are no longer at it); their results come after
        // the delay.
        bool CompleteBatch()
        {
            const std::size_t atHost = m_backlog.Count() - m_taken;
            if (m_taken == 0 && atHost > m_host.lag)
            {
                m_taken = atHost - (m_host.lag - m_host.lag / 4);
                m_takenAt = m_now;
            }
            if (m_taken == 0 || m_now - m_takenAt < m_host.resultDelayMs)
                return false;
            for (; m_taken > 0; --m_taken)
                Tally(m_backlog.Answered(m_now));
            return true;
        }

        static constexpr std::uint32_t c_start = 4294960000u;  // the tick wraps on the way
        const HostModel m_host;
        const std::size_t m_chunkPackets;
        SendBacklog m_backlog;
        std::uint32_t m_now = c_start;
        double m_credit = 0;
        bool m_batch = false;
        std::size_t m_taken = 0;  // by a batching host, not answered yet
        std::uint32_t m_takenAt = 0;
        Seen m_seen;
    };

    std::string Describe(const Seen& s)
    {
        return "most bytes " + std::to_string(s.mostBytes) + ", later " + std::to_string(s.mostBytesLater) +
               ", most writes " + std::to_string(s.mostCount) + ", held quiet " + std::to_string(s.heldQuietMs) +
               " ms, raised " + std::to_string(s.raised) + ", learnt " + std::to_string(s.learnt) + ", lowered " +
               std::to_string(s.lowered) + ", beyond " + std::to_string(s.beyond) + ", done at " +
               std::to_string(s.doneAt) + " ms";
    }

    // What the backlog keeps waiting for a host that completes at once on a link of 'rate'.
    std::uint64_t KeptFor(std::uint64_t rate)
    {
        return std::min(SendBacklog::c_capBytes, std::max(SendBacklog::c_minKeepBytes, rate * SendBacklog::c_keepMs / 1000));
    }
}

// Links from the slowest the session serves to fast ones, with a pause during the stream (of the
// link, or of the host's thread) shorter than the time a probe waits at the cap: from the pause on
// (the start's bytes have drained by then), no more waits than half a second of the link and what
// it would have carried while it stopped (the probe grows at its rate), and never more than the cap
// (a fall to 64 KB/s drains it in 6 s): a pause never lets more go. Every byte is taken.
TEST(SendBacklogTest, WhatWaitsIsWhatTheLinkDrains)
{
    for (const std::uint64_t rate : {16000u, 32000u, 64000u, 100000u, 1000000u, 4000000u})
    {
        for (const std::uint32_t pauseMs : {0u, 300u, 1000u, 3000u})
        {
            SCOPED_TRACE(std::to_string(rate) + " B/s, pause " + std::to_string(pauseMs) + " ms");
            const std::uint32_t pauseAt = 6000;
            const std::uint64_t bytes = std::max<std::uint64_t>(1024 * 1024, rate * 10);
            Simulation sim(HostModel{rate, 0, pauseAt, pauseMs});
            const Seen seen = sim.Run(bytes, static_cast<std::uint32_t>(bytes * 1000 / rate) + pauseMs + 5000, pauseAt);
            EXPECT_NE(0u, seen.doneAt) << Describe(seen);
            EXPECT_LE(seen.mostBytesLater, SendBacklog::c_capBytes) << Describe(seen);
            EXPECT_LE(seen.mostBytesLater, KeptFor(rate) + rate * pauseMs / 1000 + rate / 20 + c_writeBytes)
                << Describe(seen);
            EXPECT_EQ(0, seen.learnt) << Describe(seen);
        }
    }
}

// Before the link shows a rate 32 KiB may wait, 256 KiB once no result came for the ramp's wait (no
// stall, no line): the observed client, which completes once 150 writes wait, is served without a
// stall, and a 16 KB/s link gets little more than the ramp's start before its first result shows
// its rate.
TEST(SendBacklogTest, TheStartRampsUpWithoutAStall)
{
    HostModel client;
    client.lag = 150;
    Simulation sim(client);
    const Seen seen = sim.Run(16 * 1024 * 1024, 20000);
    EXPECT_NE(0u, seen.doneAt) << Describe(seen);
    EXPECT_EQ(0, seen.raised) << Describe(seen);
    EXPECT_EQ(0u, sim.Backlog().Need());

    Simulation slow(HostModel{16000});
    const Seen slowSeen = slow.Run(256 * 1024, 30000);
    EXPECT_NE(0u, slowSeen.doneAt) << Describe(slowSeen);
    EXPECT_LE(slowSeen.mostBytes, SendBacklog::c_rampFromBytes + SendBacklog::c_unknownRate / 8) << Describe(slowSeen);
    EXPECT_EQ(0, slowSeen.raised) << Describe(slowSeen);
}

// A session's first packet is small, so the ramp's wait for it is short: a result that comes after
// it (a thread run late) with no more than the ramp's start waiting shows a host that does not sit on
// its writes. The blast after it gets the ramp's start until later results show the link, not the
// 256 KiB that a 16 KB/s link carries in 16 s.
TEST(SendBacklogTest, AFirstResultLateWithLittleWaitingClosesTheRamp)
{
    SendBacklog backlog;
    backlog.Sent(0, 32);
    const std::uint32_t late = SendBacklog::RampWaitMs(32) + 10;
    backlog.Answered(late);
    backlog.Sent(late + 1, 113);
    backlog.Answered(late + 3);  // the second result as soon after: the rate still rests on the first

    ASSERT_TRUE(backlog.Pace().StartOnly());
    while (backlog.Room(c_writeBytes) > 0 && backlog.Count() < 1000)
        backlog.Sent(late + 200, c_writeBytes);
    EXPECT_LE(backlog.Pace().Waiting(), SendBacklog::c_rampFromBytes);
    EXPECT_EQ(SendBacklog::c_rampFromBytes, backlog.Allowance());

    // A host that sat on the session's first packet until the ramp had let a blast wait keeps it.
    SendBacklog sitting;
    sitting.Sent(0, 32);
    sitting.Sent(SendBacklog::RampWaitMs(32) + 1, c_writeBytes);
    while (sitting.Room(c_writeBytes) > 0 && sitting.Count() < 1000)
        sitting.Sent(SendBacklog::RampWaitMs(c_writeBytes) + 1, c_writeBytes);
    const std::uint64_t waited = sitting.Pace().Waiting();
    sitting.Answered(SendBacklog::RampWaitMs(c_writeBytes) + 100);
    EXPECT_GT(waited, SendBacklog::c_startBytes - c_writeBytes);
    EXPECT_EQ(SendBacklog::c_startBytes, sitting.Allowance());
}

// A session's small first packet completed at once (within 100 ms) shows no rate. The blast after it
// waits at the ramp's start through the time the slowest steady link served takes for its first
// data write (behind a host that completes every 300 ms, about that): a stall from 100 ms would let
// the probe fill a slow link with seconds of data before that write completes.
TEST(SendBacklogTest, AQuickStartShowingNoRateStallsOnlyAfterTheRampsWait)
{
    SendBacklog backlog;
    backlog.Sent(0, 32);
    backlog.Answered(90);
    ASSERT_EQ(0u, backlog.Pace().LinkRate());
    const std::uint32_t blastAt = 200;
    while (backlog.Room(c_writeBytes) > 0 && backlog.Count() < 1000)
        backlog.Sent(blastAt, c_writeBytes);
    backlog.Hold(blastAt);
    ASSERT_TRUE(backlog.Full());
    const std::uint32_t stallAt = blastAt + SendBacklog::RampWaitMs(c_writeBytes);
    for (std::uint32_t now = blastAt + SendBacklog::c_stallMs; now < stallAt; now += SendBacklog::c_probeStepMs)
        EXPECT_EQ(SendBacklog::None, backlog.Stall(now)) << now;
    EXPECT_EQ(SendBacklog::None, backlog.Stall(stallAt - 1));
    EXPECT_LE(backlog.Pace().Waiting(), SendBacklog::c_rampFromBytes);
    EXPECT_NE(0u, backlog.Stall(stallAt) & SendBacklog::Raised);
    EXPECT_TRUE(backlog.Probing());
}

// Hosts that complete only once more than a number of writes wait, beyond what the start keeps:
// the first probe's end is evidence only; the second that ends at the same bytes makes the need
// believed, and from then on the host runs with it waiting and stalls no more. A link that stops
// once is no batch. A need stays while the host keeps it: a link that falls so far that it no
// longer carries the need within the reply budget is told (Beyond), and the need is still offered
// (holding less would only make the host wait a stall for it each batch).
TEST(SendBacklogTest, ABatchIsBelievedWhenSeenTwiceAndKeptWhenTheLinkCannotCarryIt)
{
    for (const std::size_t lag : {300u, 500u, 900u, 975u})
    {
        SCOPED_TRACE("lag " + std::to_string(lag));
        HostModel host;
        host.lag = lag;
        Simulation sim(host);
        const Seen seen = sim.Run(64 * 1024 * 1024, 30000);
        EXPECT_NE(0u, seen.doneAt) << Describe(seen);
        EXPECT_EQ(1, seen.learnt) << Describe(seen);
        EXPECT_NEAR(static_cast<double>((lag + 1) * c_writeBytes), static_cast<double>(sim.Backlog().Need()),
                    (lag + 1) * c_writeBytes / 4.0);
        EXPECT_LE(seen.mostCount, SendBacklog::c_topMark) << Describe(seen);
        // The start's ramp, one wait at the cap before the first probe goes past it, its growth
        // past the cap to the need, and the steps around it: once the host has completed at its
        // need, the next probe grows from there (its results all come in one millisecond, so the
        // rate rests on them: a slow link's reading, which would make each step take a second).
        // The levels of the start confirm each other only once the link's windows show its rate:
        // one stall more (its stall time and two steps).
        const std::uint64_t need = (lag + 1) * c_writeBytes;
        const std::uint64_t pastCapMs = (need - SendBacklog::c_startBytes) * 1000 / SendBacklog::c_pastCapUnknownRate;
        const std::uint64_t oneStallMs = SendBacklog::c_stallMs + 2 * SendBacklog::c_probeStepMs;
        EXPECT_LE(seen.heldQuietMs, SendBacklog::c_pastCapMs + pastCapMs + 500 + oneStallMs) << Describe(seen);
    }

    Simulation paused(HostModel{4000000, 0, 3000, 3000});
    const Seen pausedSeen = paused.Run(64 * 1024 * 1024, 30000);
    EXPECT_NE(0u, pausedSeen.doneAt) << Describe(pausedSeen);
    EXPECT_EQ(0, pausedSeen.learnt) << Describe(pausedSeen);
    EXPECT_EQ(0u, paused.Backlog().Need());

    HostModel falling{100000, 250};
    falling.fallAt = 20000;
    falling.fallTo = 32000;
    Simulation slowed(falling);
    const int beyondBefore = slowed.Run(4 * 1024 * 1024, 20000).beyond;
    const std::uint64_t need = slowed.Backlog().Need();
    EXPECT_NE(0u, need) << "believed at 100 KB/s (250 writes: 4 s of it)";
    const Seen slowedSeen = slowed.Run(4 * 1024 * 1024, 30000);
    EXPECT_GT(need, slowed.Backlog().ReplyBudgetBytes()) << "the link fell below what carries the need in time";
    EXPECT_EQ(need, slowed.Backlog().Need()) << Describe(slowedSeen);
    EXPECT_GT(slowedSeen.beyond, beyondBefore) << Describe(slowedSeen);
}

// A batching host whose need lies within what is kept but whose batches end above where the hold
// ends (it keeps more than 3/4 of its need: as the host through the plug-in looks with its results
// on their way). One stall shows it; from then on the hold ends where the host stops, so each batch
// is offered at once instead of after a stall (checked again every 8 s: a stall each).
TEST(SendBacklogTest, AHostThatStopsAboveWhereTheHoldEndsGetsItsBatchWithoutAStall)
{
    HostModel host;
    host.rate = 8000000;
    host.lag = 240;   // 385,600 bytes: within the cap
    host.keep = 200;  // 320,000 bytes: above 3/4 of the cap
    Simulation sim(host);
    const Seen seen = sim.Run(64 * 1024 * 1024, 30000);
    EXPECT_NE(0u, seen.doneAt) << Describe(seen);
    EXPECT_EQ(0, seen.learnt) << Describe(seen);
    // The start's wait at its bytes with no rate shown, then a stall every recheck at most.
    const std::uint32_t checks = seen.doneAt / SendBacklog::c_recheckMs + 2;
    EXPECT_LE(seen.heldQuietMs, SendBacklog::c_pastCapMs + checks * 2 * SendBacklog::c_stallMs) << Describe(seen);
}

// A host whose need is a write above the cap, on a fast link, and whose batches end where the hold
// ends (3/4 of the cap): the probe passes the cap after the host's quiet there, and that level stays
// evidence though the hold ends with the batch; the next stall and probe make the need believed.
// One wait at the cap in all, not one per batch.
TEST(SendBacklogTest, ANeedAWriteAboveTheCapIsLearntAfterOneWaitThere)
{
    HostModel host;
    host.rate = 8000000;
    host.lag = 246;   // 395,200 bytes: a write above the cap
    host.keep = 184;  // 294,400 bytes: where the hold ends (3/4 of the cap)
    Simulation sim(host);
    const Seen seen = sim.Run(64 * 1024 * 1024, 30000);
    EXPECT_NE(0u, seen.doneAt) << Describe(seen);
    EXPECT_EQ(1, seen.learnt) << Describe(seen);
    EXPECT_LE(seen.heldQuietMs, SendBacklog::c_pastCapMs + 1000) << Describe(seen);
}

// Held with no result ever: every check is a next step. The probe lets more wait at each one (the
// rate the start assumes, up to the cap; past it once the quiet has lasted c_pastCapMs), tells once
// that it went past what a reply can wait behind, and stops at the top mark; the check is due every
// probe step, and no stretch but the wait at the cap passes without more let go.
TEST(SendBacklogTest, AStallAlwaysHasANextStep)
{
    SendBacklog backlog;
    std::uint32_t now = 0xFFFFFFFFu - 1000;  // the tick wraps on the way
    const std::uint32_t start = now;
    std::uint32_t lastRaised = now;
    int beyond = 0;
    std::uint64_t beforePastCap = 0;
    for (int step = 0; step < 2000 && backlog.Count() < SendBacklog::c_topMark; ++step)
    {
        while (backlog.Room(c_writeBytes) > 0)
            backlog.Sent(now, c_writeBytes);
        backlog.Hold(now);
        const std::uint32_t in = backlog.StallCheckIn(now);
        ASSERT_GE(in, 1u);
        ASSERT_LE(in, std::max(SendBacklog::c_stallMs, SendBacklog::c_probeStepMs));
        now += in;
        const unsigned turn = backlog.Stall(now);
        beyond += (turn & SendBacklog::Beyond) != 0 ? 1 : 0;
        if (now - start < SendBacklog::c_pastCapMs)
            beforePastCap = backlog.Allowance();
        if (turn & SendBacklog::Raised)
            lastRaised = now;
        ASSERT_LE(now - lastRaised, SendBacklog::c_pastCapMs) << "step " << step;
    }
    EXPECT_EQ(SendBacklog::c_topMark, backlog.Count());
    EXPECT_LE(beforePastCap, SendBacklog::c_capBytes);
    EXPECT_LT(now - start, 2 * SendBacklog::c_pastCapMs) << "the top mark is reached soon past the cap";
    EXPECT_EQ(1, beyond);
}

namespace
{
    // One step against the backlog and what it says after it.
    enum Op
    {
        Send,    // n packets go at the current time
        Answer,  // n results come at the current time
        Wait,    // n ms pass, then the owner's stall check runs
        More,    // the owner has more to send than the room (n unused)
    };

    struct Step
    {
        Op m_op;
        int m_n;
        std::size_t m_count;
        bool m_full;
        unsigned m_turns = SendBacklog::None;  // the turns of the step, together
        std::size_t m_room = ~std::size_t(0);  // all ones: not checked
    };

    void RunSteps(const std::string& name, const std::vector<Step>& steps, std::uint32_t start = 700000)
    {
        SCOPED_TRACE(name);
        SendBacklog backlog;
        std::uint32_t now = start;
        int index = 0;
        for (const Step& step : steps)
        {
            SCOPED_TRACE("step " + std::to_string(index++));
            unsigned turns = SendBacklog::None;
            if (step.m_op == Wait)
            {
                now += static_cast<std::uint32_t>(step.m_n);
                turns |= backlog.Stall(now);
            }
            for (int i = 0; step.m_op == Send && i < step.m_n; ++i)
                turns |= backlog.Sent(now);
            for (int i = 0; step.m_op == Answer && i < step.m_n; ++i)
                turns |= backlog.Answered(now);
            if (step.m_op == More)
                turns |= backlog.Hold(now);
            EXPECT_EQ(step.m_count, backlog.Count());
            EXPECT_EQ(step.m_full, backlog.Full());
            EXPECT_EQ(step.m_turns, turns);
            if (step.m_room != ~std::size_t(0))
            {
                EXPECT_EQ(step.m_room, backlog.Room());
            }
        }
    }

    constexpr int c_high = static_cast<int>(SendBacklog::c_highWater);
    constexpr int c_low = static_cast<int>(SendBacklog::c_lowWater);
    constexpr int c_top = static_cast<int>(SendBacklog::c_topMark);
    constexpr int c_stall = static_cast<int>(SendBacklog::c_stallMs);
    constexpr unsigned c_began = SendBacklog::Began;
    constexpr unsigned c_ended = SendBacklog::Ended;
    constexpr unsigned c_raised = SendBacklog::Raised;
    constexpr unsigned c_lowered = SendBacklog::Lowered;
    std::size_t N(int n) { return static_cast<std::size_t>(n); }
}

// The count's marks, packets without bytes (no bytes ever hold): full above the high mark
// until results bring it down to the low mark, each hold beginning and ending once; more to send
// than the room begins one where the count is.
TEST(SendBacklogTest, FullAboveTheHighMarkUntilDownToTheLowMarkOncePerHold)
{
    RunSteps("up to the high mark is not full", {{Send, c_high, N(c_high), false}, {Answer, c_high, 0, false}});
    RunSteps("one above begins a hold, once",
             {{Send, c_high + 1, N(c_high + 1), true, c_began, 0}, {Send, 100, N(c_high + 101), true}});
    RunSteps("between the marks it stays full; at the low mark it ends, once",
             {{Send, c_high + 1, N(c_high + 1), true, c_began},
              {Answer, c_high - c_low, N(c_low + 1), true},
              {Answer, 1, N(c_low), false, c_ended},
              {Answer, c_low, 0, false}});
    RunSteps("sends between the marks after a hold do not begin another",
             {{Send, c_high + 1, N(c_high + 1), true, c_began},
              {Answer, c_high + 1 - c_low, N(c_low), false, c_ended},
              {Send, c_high - c_low, N(c_high), false},
              {Send, 1, N(c_high + 1), true, c_began}});
    RunSteps("more than the room begins a hold where the count is",
             {{Send, 400, 400, false, 0, N(c_high - 400)},
              {More, 0, 400, true, c_began, 0},
              {More, 0, 400, true, 0, 0},
              {Answer, 400 - c_low, N(c_low), false, c_ended, N(c_high - c_low)}});
    RunSteps("a result with nothing outstanding does not wrap", {{Answer, 1, 0, false}, {Send, 1, 1, false}});
}

// The session's own packets that can wait go below the ceiling kept under the driver's guard.
TEST(SendBacklogTest, TheOwnersPacketsGoBelowTheCeiling)
{
    SendBacklog backlog;
    for (std::size_t i = 0; i + 1 < SendBacklog::c_ownPacketCeiling; ++i)
        backlog.Sent(1);
    EXPECT_TRUE(backlog.RoomForOwnPacket());
    backlog.Sent(1);
    EXPECT_FALSE(backlog.RoomForOwnPacket());
    EXPECT_LT(SendBacklog::c_ownPacketCeiling, 1000u);
}

// When the owner's check is next due: the rest of the stall time while held (100 ms, or three of
// the link's writes on a slow link), at most a probe step while the link's rate rests on the first
// results, a probe step once a probe runs.
TEST(SendBacklogTest, TheStallCheckIsDueAtTheEndOfTheQuietTime)
{
    SendBacklog backlog;
    const std::uint32_t start = 1000;
    for (int i = 0; i < c_high + 1; ++i)
        backlog.Sent(start);
    EXPECT_EQ(SendBacklog::c_stallMs, backlog.StallCheckIn(start));
    EXPECT_EQ(SendBacklog::c_stallMs - 50, backlog.StallCheckIn(start + 50));
    backlog.Answered(start + 50);
    // The rate rests on that first result alone: checked again within a probe step.
    ASSERT_TRUE(backlog.Pace().StartOnly());
    EXPECT_EQ(SendBacklog::c_probeStepMs, backlog.StallCheckIn(start + 60));
    EXPECT_EQ(SendBacklog::c_stallMs - 10 - SendBacklog::c_probeStepMs, backlog.StallCheckIn(start + 60 + SendBacklog::c_probeStepMs));
    const std::uint32_t probeAt = start + 50 + SendBacklog::c_stallMs;
    EXPECT_EQ(SendBacklog::None, backlog.Stall(probeAt - 1));
    ASSERT_NE(0u, backlog.Stall(probeAt) & SendBacklog::Raised);
    EXPECT_TRUE(backlog.Probing());
    EXPECT_EQ(SendBacklog::c_probeStepMs, backlog.StallCheckIn(probeAt + 30));

    // A 16 KB/s link: a write every 100 ms is its pace, not a stall.
    SendBacklog slow;
    std::uint32_t now = start;
    for (int i = 0; i < 30; ++i)
    {
        while (slow.Room(c_writeBytes) > 0)
            slow.Sent(now, c_writeBytes);
        slow.Hold(now);
        now += 100;
        EXPECT_EQ(0u, slow.Stall(now) & SendBacklog::Raised) << i;
        slow.Answered(now);
    }
    EXPECT_EQ(3 * 100u, slow.StallMs());
    EXPECT_FALSE(slow.Probing());
}

// A stall is a hold the host sat through: the stall time counts from the later of the last result
// and the hold's start, however long the host was quiet before it (until then it was still given
// writes). The check says when that is, and 0 exactly when Stall acts (a probe begins); before,
// Stall does nothing, and a millisecond short of it the check is a millisecond away. A 16 KB/s link (a write every
// 100 ms, two waiting) shows its rate first; then a write goes, no result comes for the quiet before
// the hold, and the owner holds. Then, held on, a write that has waited the reply budget: its line
// is due at once, and told.
TEST(SendBacklogTest, AStallIsDueAStallTimeIntoTheHoldAndTheCheckSaysZeroWhenItActs)
{
    SendBacklog warm;
    std::uint32_t now = 1000;
    warm.Sent(now, c_writeBytes);
    for (int i = 0; i < 30; ++i)
    {
        warm.Sent(now, c_writeBytes);
        now += 100;
        warm.Answered(now);
    }
    ASSERT_FALSE(warm.Full());
    ASSERT_NE(0u, warm.Pace().LinkRate());
    const std::uint32_t stall = warm.StallMs();
    ASSERT_LT(SendBacklog::c_stallMs, stall);  // three of the link's writes
    for (const std::uint32_t before : {0u, stall - 1, stall, 1000u, 5000u})
    {
        SCOPED_TRACE("quiet before the hold " + std::to_string(before) + " ms");
        SendBacklog backlog = warm;
        backlog.Sent(now, c_writeBytes);
        const std::uint32_t heldAt = now + before;
        ASSERT_EQ(SendBacklog::Began, backlog.Hold(heldAt));
        // The checks until it says 0 (at most a probe step apart while the rate rests on the first
        // results) do nothing.
        std::uint32_t at = heldAt;
        for (std::uint32_t in = backlog.StallCheckIn(at); in > 0; in = backlog.StallCheckIn(at))
        {
            ASSERT_EQ(SendBacklog::None, backlog.Stall(at)) << at - heldAt << " ms into the hold";
            at += in;
            ASSERT_LE(at - heldAt, stall);
        }
        EXPECT_EQ(stall, at - heldAt);
        EXPECT_EQ(1u, backlog.StallCheckIn(at - 1));
        EXPECT_NE(0u, backlog.Stall(at) & SendBacklog::Raised);
        EXPECT_TRUE(backlog.Probing());
    }

    SendBacklog aged = warm;
    aged.Sent(now, c_writeBytes);
    ASSERT_EQ(SendBacklog::Began, aged.Hold(now));
    const std::uint32_t oldestSent = now - 100;  // the write the warm-up left waiting
    std::uint32_t at = now;
    std::uint32_t in = aged.StallCheckIn(at);
    while (at + in - oldestSent < SendBacklog::c_replyBudgetMs)
    {
        at += in;
        aged.Stall(at);
        in = aged.StallCheckIn(at);
        ASSERT_GT(in, 0u) << at - oldestSent << " ms";
    }
    EXPECT_EQ(SendBacklog::c_replyBudgetMs, at + in - oldestSent) << "the check comes when the line is due";
    at += in;
    EXPECT_EQ(0u, aged.StallCheckIn(at));
    EXPECT_NE(0u, aged.Stall(at) & SendBacklog::Slow);
    EXPECT_LT(0u, aged.StallCheckIn(at)) << "told once";
}

// A link that falls below what was kept for it: once what waits has been more than the link carries
// before a ping's reply is due, at the rate it now shows, for a second, that is told (Slow), once,
// and again only after what waits was within it. A write a millisecond (1.6 MB/s) for 3 s, then one
// every 200 ms (8 KB/s), the sender always holding more back; then everything answered at once, and
// the same again.
TEST(SendBacklogTest, WhatWaitsPastWhatTheLinkCarriesInTimeIsToldOnce)
{
    SendBacklog backlog;
    std::uint32_t now = 1000;
    std::vector<std::uint32_t> told;
    const auto turn = [&](unsigned t) {
        if ((t & SendBacklog::Slow) != 0)
            told.push_back(now);
    };
    const auto run = [&](std::uint32_t ms, std::uint32_t every) {
        for (const std::uint32_t end = now + ms; now != end;)
        {
            while (backlog.Room(c_writeBytes) > 0)
                turn(backlog.Sent(now, c_writeBytes));
            turn(backlog.Hold(now));
            ++now;
            if (backlog.Full() || backlog.Probing())
                turn(backlog.Stall(now));
            if (now % every == 0 && backlog.Count() > 0)
                turn(backlog.Answered(now));
        }
    };
    run(3000, 1);
    EXPECT_TRUE(told.empty()) << "told at " << told.front();
    const std::uint32_t fallAt = now;
    run(6000, 200);
    ASSERT_EQ(1u, told.size());
    EXPECT_GE(told.front(), fallAt + SendBacklog::c_slowMs);
    EXPECT_GT(backlog.Pace().Waiting(), backlog.ReplyBudgetBytes());

    while (backlog.Count() > 0)
        turn(backlog.Answered(now));
    run(3000, 1);
    EXPECT_EQ(1u, told.size());
    run(6000, 200);
    EXPECT_EQ(2u, told.size()) << "told again after what waited was within the budget";
}
