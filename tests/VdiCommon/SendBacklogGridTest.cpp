// The send backlog across a grid of simulated hosts, a millisecond a step on the test's clock. The
// adapter is played as it drives the backlog: the module always has data once its blast begins and
// passes 64 KiB chunks on while there is room (a hold when there is less), every turn is handled as
// the adapter tells it (the stall check armed, restarted and stopped), and the session writes a ping
// every 12 s, withheld while the backlog has no room for it and written at the first result that
// makes room. The host is the emulator's link: a rate that may fall, pauses, and a lag of writes it
// keeps before it completes any.
//
// Where what the host needs fits the session's reply time-out (the writes it keeps and the longest
// pause within 7 s at its slowest rate: the envelope), every ping is answered within 8 s and none
// is withheld past the peer's watch. On every host, writes keep completing and a full backlog
// always has its next check armed. Each row prints a line of what it saw ("grid| ...").
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "VdiCommon/SendBacklog.h"

namespace BacklogGrid
{
    using VdiCommon::SendBacklog;

    constexpr std::uint32_t c_start = 4294960000u;  // the tick wraps on the way
    constexpr std::uint32_t c_runMs = 60000;
    constexpr std::uint32_t c_pingEveryMs = 12000;
    constexpr std::uint32_t c_replyTimeoutMs = 8000;
    constexpr std::uint32_t c_peerWatchMs = 19000;  // the server's 20 s, less the client's margin
    constexpr std::uint32_t c_envelopeMs = 7000;
    constexpr std::uint32_t c_progressMs = 30000;   // some write completes in every span this long
    constexpr std::uint32_t c_quietFullMs = 1000;   // full with no result this long: a check is armed
    constexpr std::size_t c_packetBytes = 1600;
    constexpr std::size_t c_chunkPackets = 41;  // a 64 KiB chunk of the module's, with its header
    constexpr std::size_t c_pingBytes = 64;

    // A host; times in ms from the session's connect.
    struct Row
    {
        std::string name;
        std::uint64_t rate;      // bytes a second
        std::uint64_t fallRate;  // from fallAt on (0: the rate holds)
        std::uint32_t fallAt;
        std::size_t lag;  // the emulator's --complete-lag, in writes
        std::uint32_t pauseAt;
        std::uint32_t pauseMs;
        std::uint32_t blastAt;
    };

    void PrintTo(const Row& r, std::ostream* out) { *out << r.name; }

    // The host's needs fit the reply time-out: the writes it keeps waiting, at its slowest rate
    // from the blast on, and its longest pause, take no more than the envelope.
    bool Inside(const Row& r)
    {
        const std::uint64_t kept = r.lag <= 1 ? 0 : (r.lag + 1) * c_packetBytes;
        const std::uint64_t slowest = r.fallRate != 0 ? std::min(r.rate, r.fallRate) : r.rate;
        return kept * 1000 + std::uint64_t{r.pauseMs} * slowest <= std::uint64_t{c_envelopeMs} * slowest;
    }

    const unsigned c_turnBits[] = {SendBacklog::Began, SendBacklog::Ended, SendBacklog::Raised, SendBacklog::Lowered,
                                   SendBacklog::Learnt};

    // What a run saw; a ping not answered by the end counts what it has waited so far.
    struct Seen
    {
        std::uint32_t longestWait = 0;  // a ping's, from its write to its result
        std::uint64_t aheadOfLongest = 0;  // the bytes waiting at the host when that ping was written
        int pings = 0;
        int late = 0;  // waited longer than the reply time-out
        std::uint32_t longestWithheld = 0;
        std::uint32_t longestOwnGap = 0;  // between the session's own writes (its connect at 0)
        std::uint32_t longestQuiet = 0;   // with no write completed, from the blast on
        std::uint64_t carried = 0;
        double allowed = 0;  // what the link's rate let it carry
        std::uint64_t mostWaiting = 0;
        std::size_t mostCount = 0;
        std::uint32_t uncheckedMs = 0;  // full, no result for a second, and no check armed
        std::array<int, 5> turns{};     // as c_turnBits
    };

    std::string Describe(const Seen& s)
    {
        return "longest ping wait " + std::to_string(s.longestWait) + " ms (behind " +
               std::to_string(s.aheadOfLongest) + " bytes), pings late " + std::to_string(s.late) + " of " +
               std::to_string(s.pings) + ", longest withheld " + std::to_string(s.longestWithheld) +
               " ms, longest gap between own writes " + std::to_string(s.longestOwnGap) +
               " ms, longest with nothing completed " + std::to_string(s.longestQuiet) + " ms, bytes completed " +
               std::to_string(s.carried) + ", most waiting " + std::to_string(s.mostWaiting) + " bytes / " +
               std::to_string(s.mostCount) + " writes, full and unchecked " + std::to_string(s.uncheckedMs) +
               " ms, turns began/ended/raised/lowered/learnt " + std::to_string(s.turns[0]) + "/" +
               std::to_string(s.turns[1]) + "/" + std::to_string(s.turns[2]) + "/" + std::to_string(s.turns[3]) +
               "/" + std::to_string(s.turns[4]);
    }

    class Simulation
    {
    public:
        explicit Simulation(const Row& row) : m_row(row), m_lastResult(row.blastAt) {}

        Seen Run()
        {
            for (m_t = 0; m_t < c_runMs; ++m_t)
            {
                if (m_armed && static_cast<std::int32_t>(Now() - m_due) >= 0)
                    CheckStall();
                if (m_t > 0 && m_t % c_pingEveryMs == 0)
                    PingDue();
                Link();
                if (m_t >= m_row.blastAt)
                    Send();
                Observe();
            }
            Finish();
            return m_seen;
        }

    private:
        struct Queued
        {
            std::size_t bytes;
            int ping;  // its index, or -1: the module's
        };
        struct Ping
        {
            std::uint32_t writtenAt;
            std::uint64_t ahead;
            bool done;
            std::uint32_t doneAt;
        };

        std::uint32_t Now() const { return c_start + m_t; }

        // As the adapter's TellTurn: Began or Raised (re)arms the stall check, Ended stops it
        // unless a probe runs (the sender goes again at its step, later in this millisecond).
        void Handle(unsigned turn)
        {
            for (std::size_t i = 0; i < m_seen.turns.size(); ++i)
                m_seen.turns[i] += (turn & c_turnBits[i]) != 0 ? 1 : 0;
            if ((turn & (SendBacklog::Began | SendBacklog::Raised)) != 0)
                Arm();
            if ((turn & SendBacklog::Ended) != 0 && !m_backlog.Probing())
                m_armed = false;
        }

        void Arm()
        {
            m_due = Now() + m_backlog.StallCheckIn(Now());
            m_armed = true;
        }

        void CheckStall()
        {
            m_armed = false;
            if (!m_backlog.Full() && !m_backlog.Probing())
                return;
            Handle(m_backlog.Stall(Now()));
            if (m_backlog.Full() || m_backlog.Probing())
                Arm();
        }

        // The module: a chunk, or as much of it as has room (a hold when that is less).
        void Send()
        {
            if (m_backlog.Full())
                return;
            const std::size_t room = m_backlog.Room(c_packetBytes);
            if (room < c_chunkPackets)
                Handle(m_backlog.Hold(Now()));
            for (std::size_t n = std::min(room, c_chunkPackets); n > 0; --n)
                Write(c_packetBytes, -1);
        }

        void Write(std::size_t bytes, int ping)
        {
            Handle(m_backlog.Sent(Now(), bytes));
            m_host.push_back({bytes, ping});
            m_hostBytes += bytes;
        }

        void PingDue()
        {
            if (m_backlog.RoomForOwnPacket())
                return WritePing();
            if (!m_withheld)
                m_withheldAt = m_t;
            m_withheld = true;
        }

        void WritePing()
        {
            if (m_withheld)
                m_seen.longestWithheld = std::max(m_seen.longestWithheld, m_t - m_withheldAt);
            m_withheld = false;
            m_seen.longestOwnGap = std::max(m_seen.longestOwnGap, m_t - m_lastOwn);
            m_lastOwn = m_t;
            m_pings.push_back({m_t, m_hostBytes, false, 0});
            Write(c_pingBytes, static_cast<int>(m_pings.size() - 1));
        }

        // The emulator's link (Host::LinkLoop and TakeDue): credit at the rate, capped at 20 ms of
        // it and two writes; with a lag, nothing until more than the lag wait, then the oldest as
        // credit covers them down to three quarters of the lag; an idle link saves nothing. The
        // results are delivered after the writes due are taken, each one as the adapter counts it.
        void Link()
        {
            if (m_t >= m_row.pauseAt && m_t - m_row.pauseAt < m_row.pauseMs)
            {
                m_credit = 0;
                return;
            }
            const bool fallen = m_row.fallRate != 0 && m_t >= m_row.fallAt;
            const double rate = static_cast<double>(fallen ? m_row.fallRate : m_row.rate);
            m_credit = std::min(std::max(rate / 50, 2.0 * c_packetBytes), m_credit + rate / 1000);
            m_seen.allowed += rate / 1000;
            const std::size_t lag = m_row.lag;
            m_batch = m_batch || m_host.size() > lag;
            const std::size_t keep = m_batch ? lag - lag / 4 : m_host.size();
            std::vector<Queued> due;
            while (m_host.size() > keep && m_credit >= static_cast<double>(m_host.front().bytes))
            {
                m_credit -= static_cast<double>(m_host.front().bytes);
                due.push_back(m_host.front());
                m_host.pop_front();
            }
            if (m_host.size() <= keep)
            {
                m_batch = false;
                m_credit = 0;
            }
            for (const Queued& w : due)
                Result(w);
        }

        // As the adapter's CountAnswered, then a withheld ping goes if there is room for it.
        void Result(const Queued& w)
        {
            m_hostBytes -= w.bytes;
            m_seen.carried += w.bytes;
            m_seen.longestQuiet = std::max(m_seen.longestQuiet, m_t - m_lastResult);
            m_lastResult = m_t;
            if (w.ping >= 0)
            {
                m_pings[static_cast<std::size_t>(w.ping)].done = true;
                m_pings[static_cast<std::size_t>(w.ping)].doneAt = m_t;
            }
            Handle(m_backlog.Answered(Now()));
            if (m_withheld && m_backlog.RoomForOwnPacket())
                WritePing();
        }

        void Observe()
        {
            m_seen.mostWaiting = std::max(m_seen.mostWaiting, m_hostBytes);
            m_seen.mostCount = std::max(m_seen.mostCount, m_backlog.Count());
            if (m_backlog.Full() && m_t - m_lastResult >= c_quietFullMs && !m_armed)
                ++m_seen.uncheckedMs;
        }

        void Finish()
        {
            for (const Ping& p : m_pings)
            {
                const std::uint32_t wait = (p.done ? p.doneAt : c_runMs) - p.writtenAt;
                m_seen.late += wait > c_replyTimeoutMs ? 1 : 0;
                if (wait > m_seen.longestWait)
                {
                    m_seen.longestWait = wait;
                    m_seen.aheadOfLongest = p.ahead;
                }
            }
            m_seen.pings = static_cast<int>(m_pings.size());
            if (m_withheld)
            {
                m_seen.longestWithheld = std::max(m_seen.longestWithheld, c_runMs - m_withheldAt);
                m_seen.longestOwnGap = std::max(m_seen.longestOwnGap, c_runMs - m_lastOwn);
            }
            m_seen.longestQuiet = std::max(m_seen.longestQuiet, c_runMs - m_lastResult);
        }

        const Row m_row;
        SendBacklog m_backlog;
        std::uint32_t m_t = 0;
        bool m_armed = false;  // the stall check
        std::uint32_t m_due = 0;
        std::deque<Queued> m_host;
        std::uint64_t m_hostBytes = 0;
        double m_credit = 0;
        bool m_batch = false;
        std::uint32_t m_lastResult;
        std::vector<Ping> m_pings;
        bool m_withheld = false;
        std::uint32_t m_withheldAt = 0;
        std::uint32_t m_lastOwn = 0;
        Seen m_seen;
    };

    std::string RateName(std::uint64_t rate)
    {
        return rate >= 1000000 ? std::to_string(rate / 1000000) + "MB" : std::to_string(rate / 1000) + "KB";
    }

    std::string MsName(std::uint32_t ms)
    {
        return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
    }

    std::vector<Row> Grid()
    {
        const std::uint64_t rates[] = {16000, 32000, 64000, 100000, 1000000, 4000000};
        std::vector<Row> rows;
        for (const std::uint64_t rate : rates)
            for (const std::size_t lag : {1u, 150u, 250u, 500u, 900u})
                rows.push_back({"Link" + RateName(rate) + "Lag" + std::to_string(lag), rate, 0, 0, lag, 0, 0, 0});
        // "Start": the blast begins at 11.7 s and the link pauses 100 ms into it, so the 12 s ping
        // meets the pause before any pace is known; "Mid": the 24 s ping is written in the pause.
        for (const std::uint64_t rate : rates)
            for (const std::uint32_t pause : {300u, 1000u, 3000u})
            {
                const std::string name = "Link" + RateName(rate) + "Lag1Pause" + MsName(pause);
                rows.push_back({name + "Start", rate, 0, 0, 1, 11800, pause, 11700});
                rows.push_back({name + "Mid", rate, 0, 0, 1, 23500, pause, 0});
            }
        rows.push_back({"Link4MBTo64KBAt22500ms", 4000000, 64000, 22500, 1, 0, 0, 0});
        rows.push_back({"Link4MBTo64KBAt23500ms", 4000000, 64000, 23500, 1, 0, 0, 0});
        rows.push_back({"Link1MBPause1sAt14sTo100KBAt20s", 1000000, 100000, 20000, 1, 14000, 1000, 0});
        rows.push_back({"Link4MBPause1sAt14sTo100KBAt20s", 4000000, 100000, 20000, 1, 14000, 1000, 0});
        rows.push_back({"Link1MBPause1sAt14sTo100KBAt17s", 1000000, 100000, 17000, 1, 14000, 1000, 0});
        return rows;
    }

    class SendBacklogGridTest : public ::testing::TestWithParam<Row>
    {
    };

    TEST_P(SendBacklogGridTest, PingsAreAnsweredInTimeInsideTheEnvelopeAndWritesAlwaysComplete)
    {
        const Row& row = GetParam();
        const Seen seen = Simulation(row).Run();
        const bool inside = Inside(row);
        std::printf("grid| %-33s | %-7s | %6u ms | %d late | %8.2f MB | %6llu KiB\n", row.name.c_str(),
                    inside ? "inside" : "outside", seen.longestWait, seen.late, static_cast<double>(seen.carried) / 1e6,
                    static_cast<unsigned long long>(seen.mostWaiting / 1024));
        const std::string told = Describe(seen);
        // The link never carries more than its rate let it.
        EXPECT_LE(static_cast<double>(seen.carried), seen.allowed) << told;
        // Nothing stuck for good, and a full backlog always has its next step.
        EXPECT_LT(seen.longestQuiet, c_progressMs) << told;
        EXPECT_EQ(0u, seen.uncheckedMs) << told;
        if (!inside)
            return;
        EXPECT_LE(seen.longestWait, c_replyTimeoutMs) << told;
        EXPECT_LE(seen.longestOwnGap, c_peerWatchMs) << told;
    }

    INSTANTIATE_TEST_SUITE_P(Hosts, SendBacklogGridTest, ::testing::ValuesIn(Grid()),
                             [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });
}
