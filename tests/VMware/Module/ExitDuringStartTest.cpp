// A host that exits on a thread of its own at a moment of its start: while the module loads (the
// dynamic loader's lock held, the module's load-time work), while the host starts the framework
// for itself (the remote peer's side: its delayed initialisers, the UTF-16 codec lookup, the log),
// while the entry makes the statics its threads would make lazily, and while the module starts.
// Each case is a fresh host-emulator process (--exit-after: a host thread started first calls
// exit with status 5 that many milliseconds later, or that long after a log line, whatever the
// main thread is doing) with the module in a folder of its own. The moments spread from the start
// to well after it: a sanitized build starts several times slower, and each moment lands in
// another step there. Whatever the process was doing, it ends with the host's status: no crash,
// no hang, no sanitizer's report (which ends a sanitized process with a status of its own).
//
// A start that blocks in a delayed initialiser (the probe module's) and the host's exit 300 ms into
// the block: the exit waits for the start until its one deadline (5 s), however many times the
// start registered the exit's handler, and the process ends with the host's status within 6 s.
//
// Two host threads calling the entry at once end the same way: the second is refused, and the
// statics both would make are made once, one after the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "VMware/Module/EmulatorRun.h"
#include "VMware/Module/RelayFolderTest.h"

using namespace ModuleTest;

namespace
{
    using Args = std::vector<std::string>;

    // The host's start with its own framework (the remote peer) and the module's up to the media
    // module's hello; without the peer the module is the first to use the libraries.
    const Args c_withPeer{"--peer", "--peer-timeout", "60", "entry:VirtualChannelEntryEx", "connect",
                          "peer-wait-session:up", "peer-wait-module"};
    const Args c_withoutPeer{"entry:VirtualChannelEntryEx", "connect", "wait-log:CreateDriver, Config instantiated."};

    // The entry's first log line: it comes once the entry has made the library statics.
    const char* const c_entryLogged = "Entry check: ok";

    struct StartExitCase
    {
        const char* name;
        int exitAfterMs;  // -1: no exit thread, the commands end with the exit
        Args args;
        const char* afterLog = nullptr;  // the moment counts from this text's sight in the log
    };

    Args ExitAfter(const StartExitCase& c)
    {
        const std::string moment = std::to_string(c.exitAfterMs) + ":5" + (c.afterLog ? std::string(":") + c.afterLog : "");
        return Concat({"--exit-after", moment}, c.args);
    }

    const StartExitCase c_startCases[] = {
        {"WithOwnFramework_0ms", 0, c_withPeer},
        {"WithOwnFramework_10ms", 10, c_withPeer},
        {"WithOwnFramework_25ms", 25, c_withPeer},
        {"WithOwnFramework_40ms", 40, c_withPeer},
        {"WithOwnFramework_60ms", 60, c_withPeer},
        {"WithOwnFramework_90ms", 90, c_withPeer},
        {"WithOwnFramework_150ms", 150, c_withPeer},
        {"WithOwnFramework_250ms", 250, c_withPeer},
        {"WithOwnFramework_400ms", 400, c_withPeer},
        {"WithOwnFramework_700ms", 700, c_withPeer},
        {"WithOwnFramework_1100ms", 1100, c_withPeer},
        {"WithOwnFramework_1600ms", 1600, c_withPeer},
        {"ModuleFirst_0ms", 0, c_withoutPeer},
        // The module the first user of Qt's locale: an exit that meets the entry while it makes
        // Qt's default locale can crash. Qt makes its statics inside that one call, and the exit,
        // under way, takes the newest of them (its destructor the newest in the list) before the
        // registration after the group: a window no registration can close (beside busy loops,
        // about 1 run in 100 at 30 to 200 ms from the start, 1 in 10 at the worst). Where that
        // call falls depends on the machine's speed (a loaded machine's sanitized build met it
        // 600 ms from the start), so the later moments count from the entry's first log line,
        // which comes after it: they land in the module's start and after it on any machine.
        {"ModuleFirst_EntryLogged_0ms", 0, c_withoutPeer, c_entryLogged},
        {"ModuleFirst_EntryLogged_600ms", 600, c_withoutPeer, c_entryLogged},
        {"ModuleFirst_EntryLogged_1200ms", 1200, c_withoutPeer, c_entryLogged},
        // Two host threads in the entry at once, then the exit once both have returned.
        {"TwoEntriesAtOnce", -1,
         {"thread:First", "entry-async:VirtualChannelEntryEx", "thread:Second", "entry-async:VirtualChannelEntryEx",
          "end-thread:First", "end-thread:Second", "thread:HostMain", "exit:5"}},
    };

    void PrintTo(const StartExitCase& c, std::ostream* os) { *os << c.name; }

    class ExitDuringStartTest : public DebugRelayFolderTest<StartExitCase>
    {
    };

    // Repeated in the case: the faults it guards against show in some runs only.
    constexpr int c_startRepeats = 2;

    TEST_P(ExitDuringStartTest, TheProcessEndsWithTheHostsStatus)
    {
        const StartExitCase& c = GetParam();
        const Args args = Concat({"--no-report"}, c.exitAfterMs < 0 ? c.args : ExitAfter(c));
        for (int i = 0; i < c_startRepeats; ++i)
        {
            // A hang ends in the run's kill (-1); a crash is -1 too.
            const EmulatorRun run = RunEmulator(m_folder->Module(), args);

            ASSERT_EQ(5, run.status) << "run " << i << "\n" << run.out << run.err;
        }
    }

    INSTANTIATE_TEST_SUITE_P(Moments, ExitDuringStartTest, ::testing::ValuesIn(c_startCases),
                             [](const auto& info) { return std::string(info.param.name); });

    // An exit that begins after the load, a moment before the entry, destroys the statics newest
    // first: the module's exit clean-up must come before every static the module made while it
    // loaded, or an entry beginning then would use one already destroyed. The exit registrations
    // the module makes while it loads, recorded in order by a preloaded __cxa_atexit.
    using ModuleLoadExitOrderTest = RelayFolderTest;

    TEST_F(ModuleLoadExitOrderTest, TheModulesExitCleanupIsTheNewestRegistrationOfItsLoad)
    {
        const std::string record = m_folder->Path("atexit.txt");
        const std::string module = m_folder->Module();
        const EmulatorRun run = RunEmulator(
            module, {"--no-report", "exit:0"},
            WithPreload(BV_ATEXIT_PRELOAD,
                        {{"BV_ATEXIT_MODULE", module.substr(module.rfind('/'))}, {"BV_ATEXIT_RECORD", record}}));
        ASSERT_EQ(0, run.status) << run.out << run.err;

        std::vector<std::string> lines;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // The module's load-time statics with destructors, then its clean-up, once.
        ASSERT_GT(std::count(lines.begin(), lines.end(), "destructor own"), 0);
        EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "handler own"));
        EXPECT_EQ("handler own", lines.back());
    }

    // The start on a host thread of its own, blocked in its last delayed initialiser; the main
    // thread exits 300 ms after the block began. The real time bounds the exit only: from the
    // emulator's steady clock read just before the exit (clock_ms, the same clock as this
    // process's) to the moment its end was seen.
    TEST(ExitDuringBlockedStartTest, TheHostsStatusComesWithinTheExitsDeadline)
    {
        // What a sanitizer adds at the process's end is its time, not the exit's: the leak
        // checker's pass over the process, or the thread sanitizer's sleep of a second before it
        // ends (each alone a second on a loaded machine).
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
        const char* tsan = std::getenv("TSAN_OPTIONS");
        const std::string tsanOptions = std::string(tsan != nullptr ? tsan : "") + " atexit_sleep_ms=0";
        const EmulatorRun run =
            RunEmulator(ProbeModule(),
                        {"--no-report", "thread:Starter", "entry-async:VirtualChannelEntryEx", "thread:main",
                         "wait-log:probe start blocks", "sleep-ms:300", "clock-ms", "exit:5"},
                        {{"BV_PROBE_START", "block"}, {"ASAN_OPTIONS", asanOptions}, {"TSAN_OPTIONS", tsanOptions}});

        ASSERT_EQ(5, run.status) << run.out << run.err;
        const std::string exitMs = run.Value("clock_ms");
        ASSERT_FALSE(exitMs.empty()) << run.out;
        EXPECT_LE(run.endedAtMs - std::stoll(exitMs), 6000) << run.out << run.err;
    }
}
