// The relay over links that change while the media module blasts: a link that pauses, whose rate
// falls and comes back, a host that completes only in batches or only at a timer's ticks. Each case in a fresh host-emulator
// process with the stand-in media module sending as fast as its socket takes the bytes
// ("peer-blast"); the remote peer gets each write once the link has carried it
// (--deliver-on-complete), as through a real host, but behind the batching host (see Options).
//
// The session pings 12 s after it connected (c_start ends a few hundred ms after that, so a case
// times its steps from there) and ends when the answer takes more than 8 s; the ping waits at the
// host behind every byte already waiting there. Each case has data held at the host when that ping
// is written, most of them just after the change they name (a blast and its hiccup, a fall, a
// pause, a batching host's wait for its batch):
// every byte arrives in order through one session, and the plug-in logs no session closed, no
// refused write and no host gone quiet. The link runs in real time, so each case lasts as long as
// its link needs (15 to 35 s).
//
// Not in the ThreadSanitizer build: there, on a busy machine, the host emulator completes writes
// up to 200 ms after they were made, in bunches (its threads run that late), so it is not the host
// a row names: a buffer that completes writes at once looks like a fast link, a ping's time
// follows the instrumented processes, not the link. The relay's code these rows run is under
// ThreadSanitizer in the relay's other tests, which do not time the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "VMware/Module/EmulatorRun.h"
#include "VMware/Module/RelayFolderTest.h"

#if !defined(__SANITIZE_THREAD__)

// Named: in a unity batch beside the relay's other tests no name at file scope may mean two things.
namespace RelayLinkChange
{
    using namespace ModuleTest;
    using Args = std::vector<std::string>;

    const Args c_start{"entry:VirtualChannelEntryEx", "connect", "peer-wait-session:up", "peer-wait-module"};

    // What the plug-in never logs while its session holds and the host keeps completing.
    const char* const c_neverLogged[] = {"Close session", "ll queue is full", "Unrecoverable ll-transport error",
                                         "The host has completed no write for"};

    struct Case
    {
        std::string name;
        std::string rate;
        std::uint32_t lag;
        Args commands;
        std::uint64_t bytes;
        std::uint32_t everyMs = 0;  // a host that completes what the link carried every so many ms
        // The blast's time at most, from its start to its last byte on the peer's clock: twice the
        // link's time for it (0: unbounded). A host that is given less than its link carries takes far
        // longer; the processes' start, slow on a loaded machine, is not the link's.
        std::uint32_t withinMs = 0;
        std::uint64_t linkBuffer = 0;  // a host's buffer that carries the first writes at once
    };

    // The link's options; the streams are not recorded. A host that completes only once more than
    // 'lag' writes wait would hold the session's connect packets as well, and no session would
    // start: its network carries each write as it is made, and only the completions wait. The
    // peer's waits end within the run's limit: a wait that never ends names what it waited for.
    Args Options(const Case& c)
    {
        Args options{"--link-rate", c.rate, "--no-record", "--peer", "--peer-timeout", "150"};
        if (c.everyMs > 0)
            options = Concat(options, {"--complete-every", std::to_string(c.everyMs)});
        if (c.linkBuffer > 0)
            options = Concat(options, {"--link-buffer", std::to_string(c.linkBuffer)});
        return c.lag == 0 ? Concat(options, {"--deliver-on-complete"})
                          : Concat(options, {"--complete-lag", std::to_string(c.lag)});
    }

    void PrintTo(const Case& c, std::ostream* out)
    {
        *out << c.name << ':';
        for (const std::string& arg : Concat(Options(c), c.commands))
            *out << ' ' << arg;
    }

    // The texts of c_neverLogged that the log holds, with their counts; "" when none.
    std::string Unwanted(const EmulatorRun& run)
    {
        std::string found;
        for (const char* text : c_neverLogged)
            if (const std::size_t count = run.LogCount(text))
                found += std::string(text) + " (" + std::to_string(count) + ") ";
        return found;
    }

    class RelayLinkChangeTest : public RelayFolderTest, public ::testing::WithParamInterface<Case>
    {
    protected:
        // The case's commands after c_start, then the transfer's end and the counters.
        EmulatorRun Run(const Case& c) const
        {
            return RunEmulator(m_folder->Module(), Concat(Concat(Concat(Options(c), c_start), c.commands),
                                                          {"peer-wait-transfer", "report", "peer-report"}));
        }
    };

    const Case c_cases[] = {
        {"PauseThenFall",
         "1MB",
         0,
         {"peer-blast:8388608:nowait", "sleep-ms:3000", "link-pause:1", "sleep-ms:3000", "link-rate:100KB",
          "sleep-ms:16000", "link-rate:1MB"},
         8388608},
        {"FallJustBeforeAPing",
         "4MB",
         0,
         {"peer-blast:67108864:nowait", "sleep-ms:11000", "link-rate:64KB", "sleep-ms:8000", "link-rate:4MB"},
         67108864},
        {"HiccupAsTheFirstBlastStarts",
         "64KB",
         0,
         {"sleep-ms:10000", "peer-blast:921600:nowait", "sleep-ms:150", "link-pause:0.3"},
         921600},
        {"FirstBlastLateInTheSession",
         "100KB",
         0,
         {"sleep-ms:9000", "peer-blast:1228800:nowait", "sleep-ms:150", "link-pause:0.3"},
         1228800},
        {"LongPauseThatAPingMeets",
         "64KB",
         0,
         {"peer-blast:1048576:nowait", "sleep-ms:11300", "link-pause:5"},
         1048576},
        {"SlowLink16KBThreeSecondPause",
         "16KB",
         0,
         {"peer-blast:307200:nowait", "sleep-ms:10000", "link-pause:3"},
         307200},
        {"SlowLink32KBTwoPauses",
         "32KB",
         0,
         {"peer-blast:614400:nowait", "sleep-ms:11000", "link-pause:1", "sleep-ms:3000", "link-pause:1"},
         614400},
        {"BatchingHostBehindASlowLink", "64KB", 250, {"peer-blast:1572864:nowait"}, 1572864},
        // Links whose results come more than 250 ms apart, the 12 s ping amid the blast.
        {"SteadyLink4KB", "4KB", 0, {"peer-blast:81920:nowait"}, 81920},
        {"SteadyLink6KB", "6KB", 0, {"peer-blast:122880:nowait"}, 122880},
        // Two equal stops, then a longer one that the 24 s ping meets.
        {"TwoEqualStopsThenALongerOne",
         "64KB",
         0,
         {"peer-blast:1228800:nowait", "sleep-ms:4700", "link-pause:3", "sleep-ms:8000", "link-pause:3",
          "sleep-ms:10500", "link-pause:5"},
         1228800},
        // Hosts that complete every 300 ms what the link carried since: 19,200 bytes a tick at
        // 64 KB/s with a 4.5 s stop that the 12 s ping meets; 1,200 at a steady 4 KB/s, the ping
        // amid the blast.
        {"TimerHostWithAStopThatThePingMeets",
         "64KB",
         0,
         {"peer-blast:1048576:nowait", "sleep-ms:11300", "link-pause:4.5"},
         1048576,
         300},
        {"TimerHostSteadyLink4KB", "4KB", 0, {"peer-blast:81920:nowait"}, 81920, 300},
        // Two long stops at 290 KB/s, each letting a probe grow past the cap; the 24 s ping is
        // written 4.9 s into the second: what the first stop's probe let wait is no need.
        {"TwoLongStopsAt290KB",
         "290685",
         0,
         {"peer-blast:4194304:nowait", "sleep-ms:7300", "link-pause:7.3", "sleep-ms:11400", "link-pause:8.3"},
         4194304},
        // A host that completes every 710 ms: 85 KB/s, a 2 s stop, then 206 KB/s. Its link carries the
        // 2,000,000 bytes in about 14.5 s; the blast ends within twice that.
        {"TimerHost710msCarriesWhatItsLinkAllows",
         "85KB",
         0,
         {"peer-blast:2000000:nowait", "sleep-ms:4600", "link-pause:2", "link-rate:206KB"},
         2000000,
         710,
         29000},
        // A 12 KB/s link behind a host's 256 KiB buffer: the first writes of the blast, after 10 s of
        // quiet, complete at once, then at the link's rate; the 12 s ping meets what the buffer's
        // results let wait (they came as fast as the plug-in wrote, no rate of the link's).
        {"Link12KBBehindAHostBuffer", "12KB", 0, {"sleep-ms:10000", "peer-blast:393216:nowait"}, 393216, 0, 0,
         256 * 1024},
    };
}

using RelayLinkChange::RelayLinkChangeTest;

// The session's ping is written while data waits at the host for a link that paused, fell or
// completes in batches: it comes back in time, the session holds and every byte of the blast
// arrives in order.
TEST_P(RelayLinkChangeTest, ThePingThatMeetsTheHoldKeepsTheSession)
{
    const RelayLinkChange::Case& c = GetParam();
    const ModuleTest::EmulatorRun run = Run(c);
    if (c.withinMs > 0)
    {
        const std::string tookMs = run.Value("peer.blast.ms");
        ASSERT_FALSE(tookMs.empty()) << run.out;
        EXPECT_LE(std::stoll(tookMs), c.withinMs) << run.out << run.log;
    }
    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ("ok", run.Value("peer.blast")) << run.out;
    EXPECT_EQ(std::to_string(c.bytes), run.Value("peer.blast.from_module")) << run.out;
    EXPECT_EQ("1", run.Value("peer.sessions")) << run.out;
    EXPECT_EQ("", RelayLinkChange::Unwanted(run)) << run.log;
}

INSTANTIATE_TEST_SUITE_P(Links, RelayLinkChangeTest, ::testing::ValuesIn(RelayLinkChange::c_cases),
                         [](const ::testing::TestParamInfo<RelayLinkChange::Case>& info) { return info.param.name; });
#endif
