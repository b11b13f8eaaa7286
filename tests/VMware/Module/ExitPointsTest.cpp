// A host that exits at any moment of the module's life: each case is a fresh host-emulator
// process with the module in a folder of its own (the stand-in media module, an empty config.ini,
// debug mode so the log stays plain for the emulator's waits) and the remote peer; the host calls
// exit with status 5 at the case's point. Whatever the module's threads were doing, the process
// ends with the host's status, without a crash or a hang.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VMware/Module/EmulatorRun.h"
#include "VMware/Module/RelayFolderTest.h"

using namespace ModuleTest;

namespace
{
    using Args = std::vector<std::string>;

    const Args c_up{"entry:VirtualChannelEntryEx", "connect", "peer-wait-session:up"};
    const Args c_running = Concat(c_up, {"peer-wait-module"});

    // The entry started on a host thread of its own, then the exit on the host's main thread
    // after 'ms' milliseconds.
    Args EntryThenExitAfter(int ms)
    {
        return {"thread:Entry", "entry-async:VirtualChannelEntryEx", "thread:HostMain",
                "sleep-ms:" + std::to_string(ms), "exit:5"};
    }

    struct ExitCase
    {
        const char* name;
        Args options;
        Args commands;  // ending with the exit, unless it comes from inside the host
        std::string logged = "";  // a record the exit leaves, when the case has one
    };

    const ExitCase c_cases[] = {
        // The media module starting on the bridge's thread.
        {"RightAfterSessionUp", {}, Concat(c_up, {"exit:5"})},
        // The lost module being replaced: a second session and a second launch.
        {"DuringModuleRestart", {}, Concat(c_running, {"peer-kill-module", "peer-wait-sessions:2", "exit:5"})},
        {"DuringBlastWithWritesCompleting", {},
         Concat(c_running, {"peer-blast:8388608:nowait", "peer-wait-progress:262144", "exit:5"})},
        {"WithWritesHeld", {"--writes", "hold"},
         Concat(c_running, {"peer-blast:8388608:nowait", "wait-writes:600", "exit:5"})},
        {"WithALateCompletingHost", {"--complete-lag", "700"},
         Concat(c_running, {"peer-blast:8388608:nowait", "peer-wait-progress:262144", "exit:5"})},
        // Inside the host's write, on the module's own thread (the bridge's sender).
        {"InsideTheHostsWriteOnTheModulesThread", {},
         Concat(c_running, {"exit-in-write:5:20", "peer-blast:8388608", "wait-log:never written"}),
         "Closing on a thread of the module or inside a host call: the driver is left as it is"},
        // Inside the host's first write while the main thread waits for the module's hello: the
        // exit's clean-up runs while the main thread reads the command tables.
        {"InsideTheHostsWriteWhileWaitingForTheModule", {},
         Concat(c_up, {"exit-in-write:5:1", "peer-wait-module", "wait-log:never written"})},
        // A host thread inside the entry: before the driver, while the framework starts, while
        // the bridge starts.
        {"WhileAHostThreadIsInsideTheEntry_Driver", {},
         {"thread:Entry", "entry-async:VirtualChannelEntryEx", "thread:HostMain", "wait-log:InitializeDriver entered",
          "exit:5"}},
        {"WhileAHostThreadIsInsideTheEntry_Framework", {},
         {"thread:Entry", "entry-async:VirtualChannelEntryEx", "thread:HostMain",
          "wait-log:CreateDriver VirtualChannelInit 'BvHbVCh' OK", "exit:5"}},
        {"WhileAHostThreadIsInsideTheEntry_Log", {},
         {"thread:Entry", "entry-async:VirtualChannelEntryEx", "thread:HostMain",
          "wait-log:CreateDriver, Config instantiated.", "exit:5"}},
        // A host thread in the entry's first milliseconds: the checks, the first log lines, the
        // thread statics.
        {"WhileTheEntryStarts_0ms", {}, EntryThenExitAfter(0)},
        {"WhileTheEntryStarts_2ms", {}, EntryThenExitAfter(2)},
        {"WhileTheEntryStarts_5ms", {}, EntryThenExitAfter(5)},
        {"WhileTheEntryStarts_10ms", {}, EntryThenExitAfter(10)},
        {"WhileTheEntryStarts_20ms", {}, EntryThenExitAfter(20)},
        {"WhileTheEntryStarts_40ms", {}, EntryThenExitAfter(40)},
        {"WhileTheEntryStarts_60ms", {}, EntryThenExitAfter(60)},
        {"AfterDisconnectAndTerminate", {}, Concat(c_running, {"disconnect", "terminate", "exit:5"})},
    };

    void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

    class ExitPointsTest : public DebugRelayFolderTest<ExitCase>
    {
    };

    // Repeated in the case: the faults it guards against show in some runs only.
    constexpr int c_repeats = 3;

    TEST_P(ExitPointsTest, TheProcessEndsWithTheHostsStatus)
    {
        const ExitCase& c = GetParam();
        const Args args = Concat(Concat(c.options, {"--peer", "--peer-timeout", "60", "--no-report"}), c.commands);
        for (int i = 0; i < c_repeats; ++i)
        {
            // A hang ends in a wait's time-out (status 3) or in the run's kill (-1).
            const EmulatorRun run = RunEmulator(m_folder->Module(), args);

            ASSERT_EQ(5, run.status) << "run " << i << "\n" << run.out << run.err;
            EXPECT_EQ("", run.Value("wait_timed_out"));
            if (!c.logged.empty())
            {
                EXPECT_EQ(1u, run.LogCount(c.logged)) << run.log;
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P(Points, ExitPointsTest, ::testing::ValuesIn(c_cases),
                             [](const auto& info) { return std::string(info.param.name); });
}
