// The relay under load, end to end, each case in a fresh host-emulator process whose host
// completes the plug-in's writes over a slow link (--link-rate) or only once more than a number of
// them wait (--complete-lag), and a stand-in media module that sends as fast as its socket takes
// the bytes, with no window of its own ("peer-blast"). What
// counts is what the remote peer checked (every byte, in order), what the host counted (writes
// outstanding, never near the driver's limit), what the plug-in logged, and the process's
// resident memory; the link's pace only makes the load, no verdict depends on the time it takes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "VMware/Module/EmulatorRun.h"
#include "VMware/Module/RelayFolderTest.h"
#include "VdiCommon/SendBacklog.h"

using namespace ModuleTest;

namespace
{
    using Args = std::vector<std::string>;

    constexpr std::uint64_t c_mib = 1024 * 1024;
    const Args c_start{"entry:VirtualChannelEntryEx", "connect", "peer-wait-session:up", "peer-wait-module"};
    // The most writes outstanding in these runs while the first marks hold: the high-water mark
    // (the packets a module chunk becomes are counted before it goes) and a few packets of the
    // session's own (a ping or a pong). It is what these runs reach, not a bound of the relay: the
    // session's packets are never held, so a session restart during a hold adds its connect
    // packets on top.
    const std::size_t c_outstandingBound = VdiCommon::SendBacklog::c_highWater + 3 + 1;
    // The same once no write completed for the stall interval and the relay probed with more
    // waiting: the session's ping goes only below its ceiling.
    const std::size_t c_raisedBound = VdiCommon::SendBacklog::c_ownPacketCeiling;
    // What a slow link may have waiting: what the start lets wait before the link shows its rate,
    // passed by the packet that begins the hold and a session packet or two.
    const std::uint64_t c_slowLinkBytesBound = VdiCommon::SendBacklog::c_startBytes + 2 * 1600;
    const char* const c_raised = "No write completed for";

    // The rate half a second of which was kept, as each stall line shows it (0: none shown yet).
    std::vector<std::uint64_t> StallRates(const EmulatorRun& run)
    {
        std::vector<std::uint64_t> rates;
        const std::string shown = "(half a second kept of ";
        for (std::size_t at = run.log.find(c_raised); at != std::string::npos; at = run.log.find(c_raised, at + 1))
        {
            const std::size_t rate = run.log.find(shown, at);
            const bool onItsLine = rate != std::string::npos && rate < run.log.find('\n', at);
            const char* digits = onItsLine ? run.log.c_str() + rate + shown.size() : "";
            rates.push_back(std::isdigit(static_cast<unsigned char>(*digits)) ? std::strtoull(digits, nullptr, 10) : 0);
        }
        return rates;
    }

    class RelayLoadTest : public RelayFolderTest
    {
    protected:
        // Through a host whose link completes 4 MB a second; the streams are not recorded.
        EmulatorRun Run(const Args& commands)
        {
            const Args options{"--link-rate", "4MB", "--no-record", "--peer", "--peer-timeout", "120"};
            // Freed memory is reused at once under the address sanitizer too, so the resident size
            // shows what the relay holds rather than the sanitizer's quarantine.
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string asanOptions =
                std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
            return RunEmulator(m_folder->Module(), Concat(options, commands), {{"ASAN_OPTIONS", asanOptions}});
        }

        // Through a host that completes writes only once more than 'lag' wait, then down to 3/4 of
        // 'lag'; the streams are not recorded.
        EmulatorRun RunLagging(std::size_t lag, const Args& commands) const
        {
            const Args options{"--complete-lag", std::to_string(lag), "--no-record", "--peer", "--peer-timeout", "120"};
            return RunEmulator(m_folder->Module(), Concat(options, commands));
        }

        // Every byte arrived in order, through one session, no write was refused and the writes
        // outstanding stayed within the marks (the second mark's once the relay went on to it).
        // The module was held back when 'held' says so; pauses and resumes were logged (at most
        // one line of each a second, so a run that paused logged a resume too).
        static void ExpectRelayedWithinTheMarks(const EmulatorRun& run, bool held = true)
        {
            EXPECT_EQ("ok", run.Value("peer.blast")) << run.out;
            EXPECT_EQ(std::string::npos, run.out.find("peer.blast=failed")) << run.out;
            EXPECT_EQ("1", run.Value("peer.sessions")) << run.out;
            EXPECT_EQ(0u, run.LogCount("ll queue is full"));
            EXPECT_EQ(0u, run.LogCount("Try to SendData to a IMbcTransp"));
            EXPECT_EQ(0u, run.LogCount("Close session"));
            const bool raised = run.LogCount(c_raised) > 0;
            EXPECT_LE(std::stoull(run.Value("outstanding_max")), raised ? c_raisedBound : c_outstandingBound)
                << run.out;
            EXPECT_EQ("0", run.Value("write_above_1600"));
            const std::size_t paused = run.LogCount("Reading from the media module paused");
            const std::size_t resumed = run.LogCount("Reading from the media module resumed");
            EXPECT_TRUE(!held || paused >= 1) << run.log;
            EXPECT_TRUE(paused == 0 ? resumed == 0 : resumed >= 1) << paused << " " << resumed;
        }
    };
}

// What the process may grow by during the burst. The thread sanitizer keeps shadow memory of
// several times every byte touched and its allocator reuses freed blocks late, so its resident size
// grows several times as much for the same buffers, and by more or less from run to run (16 to
// 26 MiB seen). A relay without back-pressure piles up the 32 MiB themselves, and under that
// sanitizer their shadow beside them: well above either allowance. Elsewhere the growth is a few
// MiB, up to 10 MiB seen on a loaded machine (a descheduled host lets up to 977 writes, 1.5 MB,
// wait, and the address sanitizer keeps freed blocks in quarantine): half the burst's size still
// tells a relay that piles it up.
#if defined(__SANITIZE_THREAD__)
constexpr std::uint64_t c_burstGrowthKib = 64 * 1024;
#else
constexpr std::uint64_t c_burstGrowthKib = 16 * 1024;
#endif

// 32 MiB from the module through a 4 MB/s host; the process's resident size during the burst stays
// within a few MiB of its size before it, after a first smaller stream has warmed the relay's
// buffers (without back-pressure the bytes would pile up, or be refused once 1000 writes wait).
TEST_F(RelayLoadTest, ThirtyTwoMiBFromTheModuleArriveInOrderInBoundedMemory)
{
    const std::uint64_t bytes = 32 * c_mib;
    const EmulatorRun run = Run(Concat(c_start, {"peer-blast:4194304", "rss", "reset-peak-memory",
                                                 "peer-blast:" + std::to_string(bytes), "peak-memory", "report",
                                                 "peer-report"}));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    ExpectRelayedWithinTheMarks(run);
    EXPECT_NE(std::string::npos, run.out.find("\npeer.blast.from_module=" + std::to_string(bytes) + "\n")) << run.out;
    const std::uint64_t before = std::stoull(run.Value("rss_kib"));
    const std::uint64_t peak = std::stoull(run.Value("peak_rss_kib"));
    EXPECT_LE(peak, before + c_burstGrowthKib) << "before " << before << " KiB, peak " << peak << " KiB";
}

// The host completes nothing for 5 s in the middle of the stream: once no write has completed for
// the stall interval the relay goes on up to the second mark, then the module waits; the session
// lives through it, and the stream completes.
TEST_F(RelayLoadTest, CompletionsWithheldForFiveSecondsInTheMiddleThenTheStreamCompletes)
{
    const std::uint64_t bytes = 16 * c_mib;
    const EmulatorRun run = Run(Concat(c_start, {"peer-blast:" + std::to_string(bytes) + ":nowait",
                                                 "peer-wait-progress:" + std::to_string(bytes / 2), "link-pause:5",
                                                 "peer-wait-transfer", "report", "peer-report"}));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    ExpectRelayedWithinTheMarks(run);
    EXPECT_EQ(std::to_string(bytes), run.Value("peer.blast.from_module"));
    EXPECT_GE(run.LogCount(c_raised), 1u) << run.log;
}

// Both ways at once through the slow host: the remote side's bytes reach the module (checked
// there) while the module's own stream is held back by the channel.
TEST_F(RelayLoadTest, BothWaysAtOnceThroughTheSlowHostBothComplete)
{
    const std::uint64_t bytes = 16 * c_mib;
    const EmulatorRun run = Run(Concat(c_start, {"peer-blast:" + std::to_string(bytes) + ":" + std::to_string(bytes),
                                                 "report", "peer-report"}));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    ExpectRelayedWithinTheMarks(run);
    EXPECT_EQ(std::to_string(bytes), run.Value("peer.blast.from_module"));
    EXPECT_EQ(std::to_string(bytes), run.Value("peer.blast.to_module"));
}

// The host disconnects while the module is held back with data waiting in its connection: the
// host lives, and what waited goes with the bridge (a leak would fail the run under the address
// sanitizer's leak check).
TEST_F(RelayLoadTest, ADisconnectWhileTheModuleIsHeldLeavesTheHostAliveAndNothingLeaked)
{
    const EmulatorRun run = Run(Concat(c_start, {"peer-blast:" + std::to_string(16 * c_mib) + ":nowait",
                                                 "peer-wait-progress:" + std::to_string(2 * c_mib), "disconnect",
                                                 "report"}));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_GE(run.LogCount("Reading from the media module paused"), 1u) << run.log;
    EXPECT_EQ(1u, run.LogCount("ConnectionEventProc Disconnected")) << run.log;
    EXPECT_EQ(0u, run.LogCount("ll queue is full"));
}

// The module closes with its marker while it is held back (the host completes nothing for 2 s
// during its stream): the marker waits behind its data in the connection, and however the reads
// cut it, the data before it arrives in order, then the module is seen closing: a new session and
// module follow, and a second stream arrives through them.
TEST_F(RelayLoadTest, TheModuleClosingWhileHeldIsSeenAfterItsDataAndANewSessionCarriesTheNextStream)
{
    const EmulatorRun run = Run(Concat(c_start, {"peer-blast:8388608:nowait", "peer-wait-progress:2097152",
                                                 "link-pause:2", "peer-module:close", "peer-wait-transfer",
                                                 "peer-blast:100000", "report", "peer-report"}));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("peer.blast=failed")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("peer.blast.from_module=8388608\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("peer.blast.from_module=100000\n")) << run.out;
    EXPECT_EQ("2", run.Value("peer.sessions")) << run.out;
    EXPECT_EQ("2", run.Value("peer.modules")) << run.out;
    EXPECT_EQ(1u, run.LogCount("On TcpTranspCmd disconnect")) << run.log;
    EXPECT_EQ(0u, run.LogCount("broken frame stream"));
    EXPECT_EQ(0u, run.LogCount("ll queue is full"));
}

// A slow link whose far side gets the bytes as the link carries them, as through a real host: the
// session's ping waits at the host behind what the relay lets wait there, and its answer must come
// within the session's response time-out (8 s; the 800 KB the count alone lets wait take 12.5 s at
// this rate). 2 MiB from the module arrive in order through one session, and the bytes that waited
// stayed within what the start lets wait (4 s of the link; half a second of it once its rate
// shows). Real time: the link's pace sets it, about 35 s.
TEST_F(RelayLoadTest, TwoMiBThroughASixtyFourKBLinkDeliveringOnCompletionKeepTheirSession)
{
    const Args options{"--link-rate", "64KB", "--deliver-on-complete", "--no-record", "--peer", "--peer-timeout", "120"};
    const EmulatorRun run = RunEmulator(m_folder->Module(),
                                        Concat(options, Concat(c_start, {"peer-blast:2097152", "report", "peer-report"})));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ("ok", run.Value("peer.blast")) << run.out;
    EXPECT_EQ("2097152", run.Value("peer.blast.from_module")) << run.out;
    EXPECT_EQ("1", run.Value("peer.sessions")) << run.out;
    EXPECT_EQ(0u, run.LogCount("Close session")) << run.log;
    EXPECT_EQ(0u, run.LogCount("ll queue is full"));
    EXPECT_LT(std::stoull(run.Value("outstanding_max")), VdiCommon::SendBacklog::c_lowWater) << run.out;
    EXPECT_LE(std::stoull(run.Value("outstanding_bytes_max")), c_slowLinkBytesBound) << run.out;
    EXPECT_LT(std::stoull(run.Value("outstanding_bytes_max")) * 1000 / 64000, 8000u) << run.out;
}

namespace
{
    // The plug-in with the test's clock and its media module, in debug mode (its log stays plain
    // for the emulator to read) with the session's events logged.
    class RelayFrozenHostTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_folder = std::make_unique<ModuleFolder>(TestClockModule());
            ASSERT_TRUE(m_folder->Ready());
            ASSERT_TRUE(m_folder->Write("debug.mode", ""));
            ASSERT_TRUE(m_folder->Add(MediaModule()));
            ASSERT_TRUE(m_folder->Write("config.ini", "LogNodes = R = 3; R.App = 4; R.*.StlClient = 16]\n"));
        }

        std::unique_ptr<ModuleFolder> m_folder;
    };
}

namespace
{
    // How long the host completes nothing, as steps of the clock the plug-in and the remote peer
    // share: whole ping intervals, each step waiting until the plug-in has taken the answer to the
    // ping the step sent, or withheld that ping or its next session's connect attempt (an answer
    // must come before the clock has moved 8 s on), and then the rest without a wait.
    struct Freeze
    {
        const char* name;
        int pingIntervals;
        std::uint32_t restMs;
        bool sessionEnds;  // the pings' own writes reach the ceiling and the peer's watch runs out
    };

    class RelayFrozenHostTableTest : public RelayFrozenHostTest, public ::testing::WithParamInterface<Freeze>
    {
    };
}

// A host that completes nothing from the session's start through a stream, then completes
// everything. The data stops at the top mark the stall's probe lets it reach, the session's pings
// go on (the host delivers them and the peer answers, but their writes never complete) and nothing
// is refused. 30 s: the session lives through it and the stream
// completes in it. 20 minutes: the pings' writes reach the ceiling kept below the driver's limit
// after about 15 minutes, the plug-in withholds them, and the peer, hearing none for its watch,
// ends its session without a word: the plug-in ends its own no later, so nothing is relayed into
// the dead session (every byte the peer's stream took arrived in order, its stream failing only
// with the session), the media module is told, and once the host has taken the writes a new
// session and module come.
TEST_P(RelayFrozenHostTableTest, NothingIsRelayedIntoASessionThePeerHasEnded)
{
    const Freeze freeze = GetParam();
    // The link stops before the session connects: nothing has completed, so no pace bounds the
    // bytes and the stall's probe lets the data go on to the top mark, however loaded the machine
    // (a pace measured while the host was starved of the processor would hold the data at its
    // bound instead).
    Args commands{"entry:VirtualChannelEntryEx", "link-pause:3600", "connect", "peer-wait-session:up",
                  "peer-wait-module", "peer-blast:8388608:nowait"};
    // Where the session is to end, the module's data reaches the top mark in the first steps, before
    // the steps run out, however slowly it comes: past the first mark after the first (the stall's
    // probe runs), then, the second step's time letting the probe grow past it, to the top mark. Only
    // then do the pings fill the places kept above it, one a step, and the session end.
    const std::string step = "advance-clock:12000:EvPong in state stConnected|Ping withheld|Connect withheld";
    const std::string raised = "wait-outstanding:" + std::to_string(VdiCommon::SendBacklog::c_highWater + 1);
    for (int i = 0; i < freeze.pingIntervals; ++i)
    {
        commands = Concat(commands, {step});
        if (freeze.sessionEnds && i == 0)
            commands = Concat(commands, {raised});
        if (freeze.sessionEnds && i == 1)
            commands = Concat(commands, {"wait-outstanding:" + std::to_string(VdiCommon::SendBacklog::c_topMark)});
    }
    // The module's data takes whatever time it needs to pass the first mark: the host is frozen
    // until it has.
    commands = Concat(commands, {raised, "advance-clock:" + std::to_string(freeze.restMs),
                                 "link-pause:0"});
    if (freeze.sessionEnds)
        commands = Concat(commands, {"peer-wait-sessions:2", "peer-wait-module:2"});
    commands = Concat(commands, {"report", "peer-report", "peer-wait-transfer"});
    const Args options{"--link-rate", "4MB", "--no-record", "--peer", "--peer-timeout", "120"};
    const EmulatorRun run = RunEmulator(m_folder->Module(), Concat(options, commands));
    EXPECT_EQ("0", run.Value("peer.data_after_end")) << run.out;
    EXPECT_EQ(0u, run.LogCount("ll queue is full")) << run.log;
    EXPECT_EQ(0u, run.LogCount("Unrecoverable ll-transport error"));
    const std::uint64_t most = std::stoull(run.Value("outstanding_max"));
    EXPECT_GT(most, VdiCommon::SendBacklog::c_highWater) << "the probe and the pings went on while the data was held";
    EXPECT_LE(most, VdiCommon::SendBacklog::c_ownPacketCeiling) << run.out;
    if (!freeze.sessionEnds)
    {
        ASSERT_EQ(0, run.status) << run.out << run.err << run.log;
        EXPECT_EQ("ok", run.Value("peer.blast")) << run.out;
        EXPECT_EQ("8388608", run.Value("peer.blast.from_module")) << run.out;
        EXPECT_EQ("1", run.Value("peer.sessions")) << run.out;
        EXPECT_EQ(0u, run.LogCount("Close session")) << run.log;
        return;
    }
    ASSERT_EQ(3, run.status) << "the first stream fails with its session\n" << run.out << run.err;
    EXPECT_EQ("session ended: dcRspTimeout", run.Value("peer.blast.error")) << run.out;
    // What the top mark let wait went through the peer's session before it ended.
    EXPECT_GE(std::stoull(run.Value("peer.blast.from_module")), 1048576u) << run.out;
    EXPECT_EQ("2", run.Value("peer.sessions")) << run.out;
    EXPECT_EQ("2", run.Value("peer.modules")) << run.out;
    EXPECT_EQ(1u, run.LogCount("Close session: dcPingWithheld")) << run.log;
    EXPECT_EQ(1u, run.LogCount("Close session")) << run.log;
    EXPECT_TRUE(run.LogInOrder({"Close session: dcPingWithheld", "OnStateChanged, TcpClient: Disconnected",
                                "ShutdownRemoteModule"}))
        << run.log;
}

INSTANTIATE_TEST_SUITE_P(Freezes, RelayFrozenHostTableTest,
                         ::testing::Values(Freeze{"ThirtySeconds", 2, 6000, false},
                                           Freeze{"TwentyMinutes", 100, 0, true}),
                         [](const ::testing::TestParamInfo<Freeze>& info) { return std::string(info.param.name); });

namespace
{
    // A host that completes writes only once more than 'lag' wait; the observed client (lag 150,
    // with its table and names) when 'realClient'.
    struct Lag
    {
        std::size_t lag;
        bool realClient;
    };

    class RelayLagTest : public RelayLoadTest, public ::testing::WithParamInterface<Lag>
    {
    };
}

// Hosts that complete writes only once more than a number of them wait, behind a 4 MB/s link, from
// at once (1) through the observed client (150) and about the cap (200-320) to just below the top
// mark (975): 16 MiB from the module arrive in order through one session, the writes outstanding
// never pass the ceiling of the session's own packets and the guard is never reached. The
// observed client is served by what the relay keeps for the link: it never waits for a stall's
// probe. (How long each takes beside a host that completes at once is bench/Relay's RelayLag.)
TEST_P(RelayLagTest, SixteenMiBFromTheModuleArriveInOrderThroughAHostThatCompletesLate)
{
    const Lag lag = GetParam();
    const std::uint64_t bytes = 16 * c_mib;
    const Args commands = Concat(c_start, {"peer-blast:" + std::to_string(bytes), "report", "peer-report"});
    // Behind a link of 4 MB/s, whose rate the relay measures, not the host thread's pace on a loaded
    // machine (a host slower than 480 KB/s gets half a second of it, less than the client keeps:
    // one stall, and its need is learnt).
    const Args host = lag.realClient ? Args{"--real-client"} : Args{"--complete-lag", std::to_string(lag.lag)};
    const EmulatorRun run = RunEmulator(
        m_folder->Module(), Concat(Concat(host, {"--link-rate", "4MB", "--no-record", "--peer", "--peer-timeout", "120"}),
                                   commands));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(std::to_string(bytes), run.Value("peer.blast.from_module")) << run.out;
    ExpectRelayedWithinTheMarks(run, lag.lag >= VdiCommon::SendBacklog::c_highWater);
    EXPECT_LE(std::stoull(run.Value("outstanding_max")), c_raisedBound) << run.out;
    if (lag.realClient)
    {
        // Served by what is kept for the link, it never waits for a probe. A stall line comes only
        // on a loaded machine: from a host whose own thread ran late, its results late by half the
        // stall interval or more; or from a relay that sent slower than its link, so that the pace
        // it measured (its own) kept less than the client's writes for half a second.
        const std::uint64_t late = std::stoull(run.Value("drain_late_ms_max"));
        const std::uint64_t keptBelow = (lag.lag + 1) * 1600 * 1000 / VdiCommon::SendBacklog::c_keepMs;
        for (const std::uint64_t rate : StallRates(run))
            EXPECT_TRUE(late >= VdiCommon::SendBacklog::c_stallMs / 2 || (rate > 0 && rate < keptBelow))
                << "a stall at " << rate << " bytes a second with the host's results at most " << late
                << " ms late\n"
                << run.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Lags, RelayLagTest,
                         ::testing::Values(Lag{1, false}, Lag{150, true}, Lag{200, false}, Lag{256, false},
                                           Lag{280, false}, Lag{300, false}, Lag{320, false}, Lag{500, false},
                                           Lag{900, false}, Lag{950, false}, Lag{975, false}),
                         [](const ::testing::TestParamInfo<Lag>& info) {
                             return (info.param.realClient ? "RealClientLag" : "Lag") + std::to_string(info.param.lag);
                         });

namespace
{
    // The last pause or resume line of the run's log; "" when there is none.
    std::string LastHoldLine(const EmulatorRun& run)
    {
        const std::size_t at = run.log.rfind("Reading from the media module");
        if (at == std::string::npos)
            return "";
        return run.log.substr(at, run.log.find('\n', at) - at);
    }
}

// A host that waits for more writes than the relay lets wait (995, above the top mark): nothing
// completes, the guard is never reached, and the host is named once after 10 s (the emulator's
// wait for the line gives up after 30 s).
TEST_F(RelayLoadTest, AHostThatCompletesNothingIsNamedOnceAndTheGuardIsNotReached)
{
    ASSERT_TRUE(m_folder->Write("debug.mode", ""));  // a plain log, for the emulator's wait to read
    const EmulatorRun run = RunLagging(995, Concat(c_start, {"peer-blast:" + std::to_string(16 * c_mib) + ":nowait",
                                                             "wait-log:The host has completed no write for",
                                                             "disconnect", "report"}));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(1u, run.LogCount("The host has completed no write for 10 s with ")) << run.log;
    EXPECT_EQ(0u, run.LogCount("ll queue is full"));
    EXPECT_EQ(0u, run.LogCount("Unrecoverable ll-transport error"));
    EXPECT_LE(std::stoull(run.Value("outstanding_max")), c_raisedBound) << run.out;
}

// The smallest packet size the options take (32 bytes: a 4 KiB module chunk is 129 packets) with
// the link paused during a blast: the packets are counted before a chunk goes, so the guard is
// never reached and the blast arrives whole, in one session.
TEST_F(RelayLoadTest, TheSmallestPacketSizeWithAPausedLinkNeverReachesTheGuard)
{
    ASSERT_TRUE(m_folder->Write("config.ini", "MbcAdapterMaxPacketSize = 32\n"));
    const std::uint64_t bytes = 2 * c_mib;
    const EmulatorRun run = Run(Concat(c_start, {"peer-blast:" + std::to_string(bytes) + ":nowait",
                                                 "peer-wait-progress:" + std::to_string(bytes / 4), "link-pause:3",
                                                 "peer-wait-transfer", "report", "peer-report"}));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(1u, run.LogCount("Init StlConnection on Client, maxPacketSize: 32,")) << run.log;
    ExpectRelayedWithinTheMarks(run);
    EXPECT_EQ(std::to_string(bytes), run.Value("peer.blast.from_module"));
    EXPECT_EQ("32", run.Value("write_max_size")) << run.out;
}

// After a burst of pauses and resumes (a host that completes in batches of about the marks) the
// last hold line tells the state: the stream has arrived, the module is read again. The run ends
// at once, within the second of the last hold change: the line left out is written as the relay
// stops.
TEST_F(RelayLoadTest, TheLastHoldLineAfterABurstSaysTheModuleIsReadAgain)
{
    const std::uint64_t bytes = 16 * c_mib;
    const EmulatorRun run = RunLagging(855, Concat(c_start, {"peer-blast:" + std::to_string(bytes), "report",
                                                             "peer-report"}));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(std::to_string(bytes), run.Value("peer.blast.from_module")) << run.out;
    EXPECT_GE(run.LogCount("Reading from the media module paused"), 1u) << run.log;
    EXPECT_EQ(0u, LastHoldLine(run).find("Reading from the media module resumed")) << LastHoldLine(run);
}
