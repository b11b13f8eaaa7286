// The relay over slow links whose far side gets each write once the link has carried it, as
// through a real host (--deliver-on-complete), each case in a fresh host-emulator process with a
// stand-in media module that sends as fast as its socket takes the bytes ("peer-blast"). A table of
// links from 16 KB/s to 4 MB/s, each with no pause and with pauses of 0.3, 1 and 5 s in the middle
// of the blast; a link stopped for 30 s of real time; the smallest packet size over a paused link.
// What counts is what the remote peer checked (every byte, in order, through one session), what
// the host measured (the bytes that waited at it, against what the link carries within the
// session's response time-out) and what the plug-in logged; no verdict depends on the time a run
// takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

#include "VMware/Module/EmulatorRun.h"
#include "VMware/Module/RelayFolderTest.h"

using namespace ModuleTest;

// Named: in a unity batch beside the relay's other tests no name at file scope may mean two things.
namespace RelayLink
{
    using namespace ModuleTest;
    using Args = std::vector<std::string>;

    const Args c_start{"entry:VirtualChannelEntryEx", "connect", "peer-wait-session:up", "peer-wait-module"};

    // How long the answer to a ping may take (the session's response time-out); a ping sent behind
    // the bytes that wait at the host comes through only if the link carries them in that time.
    constexpr std::uint64_t c_respTimeoutS = 8;
    // What the start may let wait before the link has shown its rate (the observed client completes
    // nothing before 150 writes wait): 256 KiB, more than a slow link carries in the response
    // time-out; once the rate shows, half a second of it waits.
    constexpr std::uint64_t c_startBytes = 256 * 1024;
    // What a module chunk that went while the bound still had room adds past it (a read of the
    // module's socket, in packets).
    constexpr std::uint64_t c_chunkBytes = 16 * 1024;

    struct Link
    {
        std::uint64_t rate;     // bytes a second
        std::uint32_t pauseMs;  // the link completes nothing for this long, a quarter into the blast
    };

    void PrintTo(const Link& link, std::ostream* out)
    {
        *out << link.rate << " B/s, pause " << link.pauseMs << " ms";
    }

    std::string RateArg(std::uint64_t rate)
    {
        return rate % 1000000 == 0 ? std::to_string(rate / 1000000) + "MB" : std::to_string(rate / 1000) + "KB";
    }

    std::string Seconds(std::uint32_t ms)
    {
        return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + std::to_string(ms % 100 / 10) +
               std::to_string(ms % 10);
    }

    class RelayLinkFixture : public RelayFolderTest
    {
    protected:
        // Through a host whose link completes 'rate' bytes a second and hands each write to the
        // remote peer when it completes it (or, !onComplete, when it is made: a host whose
        // completions stop while its network goes on); the streams are not recorded.
        EmulatorRun RunLink(std::uint64_t rate, const Args& commands, bool onComplete = true) const
        {
            Args options{"--link-rate", RateArg(rate), "--no-record", "--peer", "--peer-timeout", "300"};
            if (onComplete)
                options.push_back("--deliver-on-complete");
            return RunEmulator(m_folder->Module(), Concat(options, commands));
        }

        // 'bytes' from the module, the link paused for 'pauseMs' once the peer has a quarter of them.
        static Args PausedBlast(std::uint64_t bytes, std::uint32_t pauseMs)
        {
            Args commands = Concat(c_start, {"peer-blast:" + std::to_string(bytes) + ":nowait"});
            if (pauseMs > 0)
                commands = Concat(commands, {"peer-wait-progress:" + std::to_string(bytes / 4),
                                             "link-pause:" + Seconds(pauseMs)});
            return Concat(commands, {"peer-wait-transfer", "report", "peer-report"});
        }

        // Every byte arrived in order through one session, nothing was refused, and the bytes that
        // waited at the host stayed within what the link carries in the response time-out (or what
        // the start lets wait, for a link slower than that).
        static void ExpectEveryByteThroughOneSession(const EmulatorRun& run, std::uint64_t bytes, std::uint64_t rate)
        {
            EXPECT_EQ(0, run.status) << run.out << run.err;
            EXPECT_EQ("ok", run.Value("peer.blast")) << run.out;
            EXPECT_EQ(std::to_string(bytes), run.Value("peer.blast.from_module")) << run.out;
            EXPECT_EQ("1", run.Value("peer.sessions")) << run.out;
            EXPECT_EQ(0u, run.LogCount("Close session")) << run.log;
            EXPECT_EQ(0u, run.LogCount("ll queue is full"));
            EXPECT_EQ(0u, run.LogCount("Unrecoverable ll-transport error"));
            const std::string waited = run.Value("outstanding_bytes_max");
            ASSERT_FALSE(waited.empty()) << run.out;
            EXPECT_LE(std::stoull(waited), std::max(c_respTimeoutS * rate, c_startBytes) + c_chunkBytes) << run.out;
        }
    };

    class RelayLinkTest : public RelayLinkFixture, public ::testing::WithParamInterface<Link>
    {
    };

    // Six seconds of the link's data: far more than the half second of it that may wait, so that
    // what waits is bounded by the hold, not by the blast's end; at least 128 KiB, and at most 8 MiB
    // (for the fast links only the pause counts, and a sanitized relay is slower than 4 MB/s).
    std::uint64_t BlastFor(std::uint64_t rate)
    {
        return std::min<std::uint64_t>(std::max<std::uint64_t>(6 * rate, 128 * 1024), 8 * 1024 * 1024);
    }
}

using RelayLink::RelayLinkFixture;
using RelayLink::RelayLinkTest;

// A module blast of six seconds of the link (at least 128 KiB, at most 8 MiB), through a link of
// each rate, with no pause and with a pause of 0.3, 1 and 5 s a quarter into it: every byte arrives
// in order through one session, and what waits at the host never keeps a ping from its answer
// within the response time-out (below about 33 KB/s: never more than the start lets wait).
TEST_P(RelayLinkTest, EveryByteArrivesThroughOneSession)
{
    const RelayLink::Link link = GetParam();
    const std::uint64_t bytes = RelayLink::BlastFor(link.rate);
    const EmulatorRun run = RunLink(link.rate, PausedBlast(bytes, link.pauseMs));
    ExpectEveryByteThroughOneSession(run, bytes, link.rate);
}

namespace RelayLink
{
    std::vector<Link> Links()
    {
        const std::uint64_t rates[] = {16000, 32000, 64000, 100000, 200000, 1000000, 4000000};
        const std::uint32_t pauses[] = {0, 300, 1000, 5000};
        std::vector<Link> links;
        for (const std::uint64_t rate : rates)
            for (const std::uint32_t pause : pauses)
                links.push_back(Link{rate, pause});
        return links;
    }

    std::string LinkName(const Link& link)
    {
        const std::string rate = RateArg(link.rate);
        if (link.pauseMs == 0)
            return "Link" + rate + "NoPause";
        return "Link" + rate + "Pause" + std::to_string(link.pauseMs) + "ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Links, RelayLinkTest, ::testing::ValuesIn(RelayLink::Links()),
                         [](const ::testing::TestParamInfo<RelayLink::Link>& info) {
                             return RelayLink::LinkName(info.param);
                         });

// A host that completes nothing for 30 s of real time in the middle of a blast (a frozen host; its
// network still carries what was written, so the peer answers the pings): the session's pings that
// fall due meanwhile go, or wait for room and go the moment the host completes again; the session
// holds and every byte arrives.
TEST_F(RelayLinkFixture, AHostFrozenForThirtySecondsKeepsItsSession)
{
    const std::uint64_t rate = 4000000;
    const std::uint64_t bytes = 8 * 1024 * 1024;
    const RelayLink::Args commands = Concat(RelayLink::c_start, {"peer-blast:" + std::to_string(bytes) + ":nowait",
                                           "peer-wait-progress:" + std::to_string(bytes / 4), "link-pause:30",
                                           "peer-wait-transfer", "report", "peer-report"});
    const EmulatorRun run = RunLink(rate, commands, false);
    ExpectEveryByteThroughOneSession(run, bytes, rate);
}

// The smallest packet size the options take (32 bytes: a 4 KiB module chunk is 129 packets) over a
// slow link that pauses during the blast: the packets are counted before a chunk goes, so the
// driver's guard is never reached, and every byte arrives through one session.
TEST_F(RelayLinkFixture, TheSmallestPacketSizeOverAPausedLinkNeverReachesTheGuard)
{
    ASSERT_TRUE(m_folder->Write("config.ini", "MbcAdapterMaxPacketSize = 32\n"));
    const std::uint64_t rate = 64000;
    const std::uint64_t bytes = 128 * 1024;
    const EmulatorRun run = RunLink(rate, PausedBlast(bytes, 1000));
    EXPECT_EQ(1u, run.LogCount("Init StlConnection on Client, maxPacketSize: 32,")) << run.log;
    EXPECT_EQ("32", run.Value("write_max_size")) << run.out;
    ExpectEveryByteThroughOneSession(run, bytes, rate);
}
