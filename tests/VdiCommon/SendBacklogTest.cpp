// The send backlog as one model, driven against simulated hosts on the test's clock (a millisecond a
// step): a sender that passes chunks of packets on while there is room, and a host that is a link
// of a given pace (paused for a while, or not) or one that completes only once more than a number
// of writes wait. What is checked is what the model promises: the bytes waiting against the time
// bound once the link's pace is known (a ping sent then is answered within the session's 8 s
// response time-out), a batching host served without waiting for results it never gives, the
// hold's hysteresis, and the ceiling of the owner's own packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "VdiCommon/SendBacklog.h"

using VdiCommon::CompletionPace;
using VdiCommon::SendBacklog;

namespace
{
    constexpr std::size_t c_writeBytes = 1600;
    constexpr std::size_t c_chunkPackets = 41;  // a 64 KiB chunk of the module's
    constexpr std::uint32_t c_respTimeoutMs = 8000;

    // A host: a link completing 'rate' bytes a second (paused from 'pauseAt' for 'pauseMs'), or,
    // with 'lag', one that completes only once more than 'lag' writes wait, then down to 3/4 of it
    // (the writes it holds then: their results come 'resultDelayMs' later, while more are sent, as
    // from a host whose thread runs late).
    struct HostModel
    {
        std::uint64_t rate = 0;
        std::size_t lag = 0;
        std::uint32_t pauseAt = 0;
        std::uint32_t pauseMs = 0;
        std::uint32_t resultDelayMs = 0;
    };

    // What a run saw.
    struct Seen
    {
        std::uint64_t mostBytes = 0;           // waiting, at any time
        std::uint64_t mostBytesPaced = 0;      // waiting once the host's pace was known
        std::uint64_t mostBytesPacedBound = 0;  // the bound at that time
        std::size_t mostCount = 0;
        std::uint32_t heldQuietMs = 0;  // held with no result in the last millisecond, in total
        int raised = 0;
        int learnt = 0;
        int lowered = 0;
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

        // Sends 'bytes' (whole packets) for at most 'ms'.
        Seen Run(std::uint64_t bytes, std::uint32_t ms)
        {
            for (std::uint32_t t = 0; t < ms; ++t)
            {
                Step(bytes);
                if (m_seen.sentBytes >= bytes && m_backlog.Count() <= KeptByHost() && m_seen.doneAt == 0)
                    m_seen.doneAt = t;
            }
            return m_seen;
        }

        SendBacklog& Backlog() { return m_backlog; }

    private:
        std::size_t KeptByHost() const { return m_host.lag == 0 ? 0 : m_host.lag; }

        void Tally(unsigned turn)
        {
            m_seen.raised += (turn & SendBacklog::Raised) != 0 ? 1 : 0;
            m_seen.learnt += (turn & SendBacklog::Learnt) != 0 ? 1 : 0;
            m_seen.lowered += (turn & SendBacklog::Lowered) != 0 ? 1 : 0;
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
            const bool answered = Complete();
            if (m_backlog.Full() && !answered)
                ++m_seen.heldQuietMs;
            if (m_backlog.Full() || m_backlog.Probing())
                Tally(m_backlog.Stall(m_now));
            Observe();
        }

        bool Complete()
        {
            bool any = false;
            if (m_host.lag > 0)
                return CompleteBatch();
            const std::uint32_t t = m_now - c_start;
            if (t >= m_host.pauseAt && t < m_host.pauseAt + m_host.pauseMs)
            {
                m_credit = 0;
                return false;
            }
            m_credit = std::min(std::max(static_cast<double>(m_host.rate) / 50, 2.0 * c_writeBytes),
                                m_credit + static_cast<double>(m_host.rate) / 1000);
            for (; m_credit >= c_writeBytes && m_backlog.Count() > 0; m_credit -= c_writeBytes)
            {
                Tally(m_backlog.Answered(m_now));
                any = true;
            }
            if (m_backlog.Count() == 0)
                m_credit = 0;  // an idle link saves nothing up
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

        void Observe()
        {
            const CompletionPace& pace = m_backlog.Pace();
            m_seen.mostBytes = std::max(m_seen.mostBytes, pace.Waiting());
            m_seen.mostCount = std::max(m_seen.mostCount, m_backlog.Count());
            if (pace.Known() && pace.Waiting() > m_seen.mostBytesPaced)
            {
                m_seen.mostBytesPaced = pace.Waiting();
                m_seen.mostBytesPacedBound = pace.Bound();
            }
        }

        static constexpr std::uint32_t c_start = 4294960000u;  // the tick wraps on the way
        const HostModel m_host;
        const std::size_t m_chunkPackets;
        SendBacklog m_backlog;
        std::uint32_t m_now = c_start;
        double m_credit = 0;
        std::size_t m_taken = 0;     // by a batching host, not answered yet
        std::uint32_t m_takenAt = 0;
        Seen m_seen;
    };

    std::string Describe(const Seen& s)
    {
        return "most bytes " + std::to_string(s.mostBytes) + ", paced " + std::to_string(s.mostBytesPaced) +
               " (bound " + std::to_string(s.mostBytesPacedBound) + "), most writes " + std::to_string(s.mostCount) +
               ", held quiet " + std::to_string(s.heldQuietMs) + " ms, raised " + std::to_string(s.raised) +
               ", learnt " + std::to_string(s.learnt) + ", lowered " + std::to_string(s.lowered) + ", done at " +
               std::to_string(s.doneAt) + " ms";
    }
}

// Links from the slowest the session serves to fast ones, with a completion gap (a pause of the
// link, or of the host's thread) during the stream: once the link's pace is known, what waits never
// passes its time bound by more than the packet that began the hold, a stall alone raising nothing
// that lets more wait, so a ping sent at any time is answered within the response time-out; and
// every byte is taken.
TEST(SendBacklogTest, ALinkThatPausesNeverGetsMoreThanItsTimeBoundWaiting)
{
    const struct
    {
        std::uint64_t rate;
        std::uint32_t pauseMs;
    } cases[] = {
        {36000, 0},    {36000, 400},   {36000, 1000},   {64000, 0},     {64000, 300},  {64000, 400},
        {64000, 1000}, {64000, 5000},  {100000, 1000},  {200000, 450},  {200000, 5000}, {1000000, 1000},
        {4000000, 300}, {4000000, 5000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " B/s, pause " + std::to_string(c.pauseMs) + " ms");
        const std::uint64_t bytes = std::max<std::uint64_t>(2 * 1024 * 1024, c.rate * 8);
        Simulation sim(HostModel{c.rate, 0, 4000, c.pauseMs});
        const Seen seen = sim.Run(bytes, static_cast<std::uint32_t>(bytes * 1000 / c.rate) + c.pauseMs + 10000);
        EXPECT_LE(seen.mostBytesPaced, seen.mostBytesPacedBound + c_writeBytes) << Describe(seen);
        // What waits once the pace is known leaves the link in time for a ping's answer (the pause
        // on top of it).
        EXPECT_LT(seen.mostBytesPaced * 1000 / c.rate, c_respTimeoutMs) << Describe(seen);
        EXPECT_NE(0u, seen.doneAt) << Describe(seen);
    }
}

// A link that is fast enough for the count to hold (not its bytes) and pauses: the stall probes
// with more waiting, which brings nothing, so the marks before it hold again, once per pause; the
// burst of the link's results when it resumes may teach a batch, but the bytes waiting stay within
// the bound of the pace it has shown.
TEST(SendBacklogTest, AProbeThatBringsNothingPutsTheMarksBack)
{
    Simulation sim(HostModel{4000000, 0, 2000, 5000});
    const Seen seen = sim.Run(64 * 1024 * 1024, 30000);
    EXPECT_EQ(1, seen.raised) << Describe(seen);
    EXPECT_EQ(1, seen.lowered) << Describe(seen);
    EXPECT_LE(seen.mostCount, SendBacklog::c_topMark) << Describe(seen);
    EXPECT_LE(seen.mostBytesPaced, seen.mostBytesPacedBound) << Describe(seen);
    EXPECT_NE(0u, seen.doneAt) << Describe(seen);
}

// Hosts that complete only once more than a number of writes wait: the observed client (150) is
// served by the first marks and never stalls; a host that needs more stalls once, for the stall
// interval, and the burst that more waiting brings teaches its batch: from then on it runs without
// another stall. Above the top mark (995) the host is not served: the count never passes the top
// mark and the probe puts the first marks back.
TEST(SendBacklogTest, ABatchingHostIsLearntFromOneStallAndRunsWithoutAnother)
{
    for (const std::size_t lag : {1u, 100u, 150u, 200u, 256u, 280u, 300u, 320u, 500u, 900u, 950u, 975u})
    {
        SCOPED_TRACE("lag " + std::to_string(lag));
        Simulation sim(HostModel{0, lag});
        const Seen seen = sim.Run(64 * 1024 * 1024, 20000);
        EXPECT_NE(0u, seen.doneAt) << Describe(seen);
        const bool withinTheFloor = (lag + 1) * c_writeBytes <= CompletionPace::c_floorBytes;
        EXPECT_EQ(withinTheFloor ? 0 : 1, seen.raised) << Describe(seen);
        EXPECT_EQ(withinTheFloor ? 0 : 1, seen.learnt) << Describe(seen);
        EXPECT_EQ(0, seen.lowered) << Describe(seen);
        EXPECT_LE(seen.heldQuietMs, withinTheFloor ? 0 : SendBacklog::c_stallMs + 1) << Describe(seen);
        EXPECT_LE(seen.mostCount, SendBacklog::c_topMark) << Describe(seen);
        EXPECT_TRUE(withinTheFloor || sim.Backlog().Batch() > lag) << sim.Backlog().Batch();
        EXPECT_GT(sim.Backlog().HoldMark(), lag);
    }

    Simulation sim(HostModel{0, 995});
    const Seen seen = sim.Run(16 * 1024 * 1024, 20000);
    EXPECT_EQ(0u, seen.doneAt);
    EXPECT_EQ(1, seen.raised) << Describe(seen);
    EXPECT_EQ(1, seen.lowered) << Describe(seen);
    EXPECT_LE(seen.mostCount, SendBacklog::c_topMark) << Describe(seen);
    EXPECT_EQ(SendBacklog::c_highWater, sim.Backlog().HoldMark());
    EXPECT_EQ(0u, sim.Backlog().Batch());
}

// A batching host whose results come late (its thread runs late, as on a loaded machine): the
// sender goes on meanwhile, so once the results come more writes wait than the host keeps. The
// hold still ends with no more waiting than that host keeps (the observed client: 150 writes of
// 1600 bytes, more than three quarters of the floor), so it never sits held below the host's batch
// waiting for results that never come; a host that keeps a little more than the client (160) is
// let past its batch by a probe. Late results within the stall interval raise nothing for the
// observed client. A host that needs 900 waiting gets them from a sender of small chunks (the probe
// lasts while it fills), and when it answers late it shows a pace whose time bound (2 s of it) may
// be below its batch's bytes: the batch learnt still goes.
TEST(SendBacklogTest, ABatchingHostWhoseResultsComeLateIsNeverLeftHeldBelowItsBatch)
{
    for (const std::size_t lag : {150u, 160u, 900u})
    {
        for (const std::uint32_t delay : {1u, 5u, 20u, 50u, 90u, 250u})
        {
            SCOPED_TRACE("lag " + std::to_string(lag) + ", results " + std::to_string(delay) + " ms late");
            HostModel host;
            host.lag = lag;
            host.resultDelayMs = delay;
            Simulation sim(host, 3);  // the module's reads of 4 KiB
            const Seen seen = sim.Run(16 * 1024 * 1024, 60000);
            EXPECT_NE(0u, seen.doneAt) << Describe(seen);
            if (lag == 150 && delay < SendBacklog::c_stallMs)
            {
                EXPECT_EQ(0, seen.raised) << Describe(seen);
            }
        }
    }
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
    constexpr int c_probe = static_cast<int>(SendBacklog::c_probeMs);
    constexpr unsigned c_began = SendBacklog::Began;
    constexpr unsigned c_ended = SendBacklog::Ended;
    constexpr unsigned c_raised = SendBacklog::Raised;
    constexpr unsigned c_lowered = SendBacklog::Lowered;
    std::size_t N(int n) { return static_cast<std::size_t>(n); }
}

// The first marks, packets without bytes (the time bound does not hold): full above the high mark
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

// A stall (held, no result for the stall interval) probes: the hold ends and data may go up to the
// top mark. A burst of results teaches the batch; no result for the probe's time puts the marks
// back, and no other probe comes before a result; results at a pace (too few for a burst) put them
// back too. The tick may wrap.
TEST(SendBacklogTest, AStallProbesAndOnlyABurstOfResultsKeepsTheMarkRaised)
{
    const int burst = static_cast<int>(SendBacklog::c_burstWrites);
    RunSteps("a result starts the quiet time again; a stall probes",
             {{Send, c_high + 1, N(c_high + 1), true, c_began},
              {Wait, c_stall - 10, N(c_high + 1), true},
              {Answer, 1, N(c_high), true},
              {Wait, c_stall - 1, N(c_high), true},
              {Wait, 1, N(c_high), false, c_raised | c_ended, N(c_top - c_high)}},
             0xFFFFFFFFu - 50);
    RunSteps("a probe that brings nothing: the first marks again, no other probe before a result",
             {{Send, c_high + 1, N(c_high + 1), true, c_began},
              {Wait, c_stall, N(c_high + 1), false, c_raised | c_ended},
              {Send, c_top - c_high - 1, N(c_top), false},
              {Wait, c_probe, N(c_top), true, c_lowered | c_began},
              {Wait, 10 * c_stall, N(c_top), true},
              {Answer, 1, N(c_top - 1), true},
              {Wait, c_stall, N(c_top - 1), false, c_raised | c_ended}});
    RunSteps("a burst that comes late (a slow host) still teaches the batch",
             {{Send, c_high + 1, N(c_high + 1), true, c_began},
              {Wait, c_stall, N(c_high + 1), false, c_raised | c_ended},
              {Send, c_top - c_high - 1, N(c_top), false},
              {Wait, c_probe, N(c_top), true, c_lowered | c_began},
              {Wait, 100, N(c_top), true},
              {Answer, burst, N(c_top - burst), false, SendBacklog::Learnt | c_ended}});
    RunSteps("results at a pace long after a probe teach nothing",
             {{Send, c_high + 1, N(c_high + 1), true, c_began},
              {Wait, c_stall, N(c_high + 1), false, c_raised | c_ended},
              {Send, c_top - c_high - 1, N(c_top), false},
              {Wait, c_probe, N(c_top), true, c_lowered | c_began},
              {Wait, 5000, N(c_top), true},
              {Answer, 1, N(c_top - 1), true},
              {Wait, static_cast<int>(SendBacklog::c_burstMs) + 1, N(c_top - 1), true},
              {Answer, burst, N(c_top - 1 - burst), true}});
    RunSteps("a burst teaches the batch: the hold mark goes above it",
             {{Send, c_high + 1, N(c_high + 1), true, c_began},
              {Wait, c_stall, N(c_high + 1), false, c_raised | c_ended},
              {Send, 800 - c_high - 1, 800, false},
              {Answer, burst, N(800 - burst), false, SendBacklog::Learnt, N(800 + 100 - (800 - burst))}});
    RunSteps("results at a pace: the first marks again",
             {{Send, c_high + 1, N(c_high + 1), true, c_began},
              {Wait, c_stall, N(c_high + 1), false, c_raised | c_ended},
              {Answer, 1, N(c_high), false},
              {Wait, static_cast<int>(SendBacklog::c_burstMs) + 1, N(c_high), false, c_lowered},
              {Send, 1, N(c_high + 1), true, c_began}});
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

// When the owner's check is next due: the rest of the stall interval while held, a whole interval
// once it has passed; while probing, the rest of the probe's time.
TEST(SendBacklogTest, TheStallCheckIsDueAtTheEndOfTheQuietInterval)
{
    SendBacklog backlog;
    const std::uint32_t start = 1000;
    for (int i = 0; i < c_high + 1; ++i)
        backlog.Sent(start);
    EXPECT_EQ(SendBacklog::c_stallMs, backlog.StallCheckIn(start));
    EXPECT_EQ(SendBacklog::c_stallMs - 50, backlog.StallCheckIn(start + 50));
    backlog.Answered(start + 50);
    EXPECT_EQ(SendBacklog::c_stallMs - 10, backlog.StallCheckIn(start + 60));
    EXPECT_EQ(SendBacklog::c_stallMs, backlog.StallCheckIn(start + 50 + SendBacklog::c_stallMs + 5));
    const std::uint32_t probeAt = start + 50 + SendBacklog::c_stallMs;
    ASSERT_NE(0u, backlog.Stall(probeAt) & SendBacklog::Raised);
    EXPECT_EQ(SendBacklog::c_probeMs - 30, backlog.StallCheckIn(probeAt + 30));
}
