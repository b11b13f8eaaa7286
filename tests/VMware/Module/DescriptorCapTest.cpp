// The plug-in in the host emulator with the host's open descriptors capped (RLIMIT_NOFILE: every
// open, socket, pipe, epoll and eventfd past the cap fails with EMFILE), and with its own folder
// moved away while the host runs. Whatever the moment, the host ends with a status of its own:
// 0, or 3 when a wait for the session or the module ran out because the plug-in could not start
// it; never by a signal, with no crash report, no "terminate" and no fatal report; the bytes the
// relay took arrive in order, or the transfer ends with the session (the peer's checks).
//
// Before the entry: the host caps itself ("fd-cap:<n>": n more can open, n = 0..10) and
// relays a session with the cap in place to the scenario's end.
// At a moment of a relay with two module restarts: the host caps itself (-2 to +3 free numbers)
// before a seeded step of the scenario, and lifts the cap before a later seeded step.
// The relay started, then the cap with two numbers free: the module that connects is served (its
// check of who connected reads one descriptor at a time, with the one the relay keeps aside when
// no other is left).
// The module's folder moved before a restart: the restart's launch says it cannot find the media
// module, and the host goes on.
// The capped cases are built in the plain builds only (TestSupport/DescriptorCapFlavour.h).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>


#include "TestSupport/DescriptorCapFlavour.h"
#include "TestSupport/WaitHelpers.h"
#include "VMware/Module/EmulatorRun.h"
#include "VMware/Module/RelayFolderTest.h"

using namespace ModuleTest;

namespace
{
    using Args = std::vector<std::string>;

    // The transfer's failure, when it failed, is the session's end, never other bytes.
    void ExpectNoWrongBytes(const EmulatorRun& run)
    {
        const std::string error = run.Value("peer.both.error");
        EXPECT_EQ(std::string::npos, error.find("differ")) << error;
        EXPECT_EQ(std::string::npos, error.find("other bytes")) << error;
        EXPECT_EQ(std::string::npos, error.find("broken frame")) << error;
    }

    void ExpectOwnEnd(const EmulatorRun& run)
    {
        ASSERT_NE(-1, run.status) << "ended by a signal: " << run.err;
        EXPECT_TRUE(run.status == 0 || run.status == 3) << run.status << "\n" << run.out << run.err;
        for (const std::string& file : run.files)
            EXPECT_EQ(std::string::npos, file.find("CrashReports/")) << file;
        EXPECT_EQ(std::string::npos, run.err.find("terminate called")) << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("ESS::Assertion")) << run.err;
        ExpectNoWrongBytes(run);
        if (run.status != 3)
            return;
        // A wait ran out: the plug-in's log says what could not start, or the session ended, or the
        // entry refused the host and said why (in its log, or on the error stream that no log file
        // could be made, with the system's reason).
        bool told = run.Value("peer.both.error").rfind("session ended", 0) == 0;
        const bool entryRefused = run.Value("entry.VirtualChannelEntryEx") == "0";
        told = told || (entryRefused && run.LogCount("[Error] |Exception") > 0);
        told = told || (entryRefused && run.err.find("no early log file") != std::string::npos &&
                        run.err.find("Too many open files") != std::string::npos);
        for (const char* line : {"no module is started", "LaunchMediaExe: the system refused the start",
                                 "LaunchMediaExe: cannot find", " not started: ", "Can't start thread ",
                                 "the system cannot tell whether it is the media module"})
            told = told || run.LogCount(line) > 0;
        EXPECT_TRUE(told) << run.out << run.err << run.log;
    }

    // A relay that is to start: the peer waits as long as a loaded machine's sanitized media module
    // may take to say hello (3 s was seen to run out on two cores).
    const Args c_relayStart{"--peer", "--peer-timeout", "60", "entry:VirtualChannelEntryEx", "connect",
                            "peer-wait-session:up", "peer-wait-module"};

    // The relay's folder in debug mode (a plain log the host can wait for) and the run's folders.
    template <class Base>
    class CapFixture : public RelayFolderFixture<Base>
    {
    protected:
        void SetUp() override
        {
            RelayFolderFixture<Base>::SetUp();
            ASSERT_TRUE(this->m_folder->Write("debug.mode", ""));
            ASSERT_TRUE(m_folders.Ready());
        }

        EmulatorRun Run(const Args& args, const std::map<std::string, std::string>& env = {})
        {
            return RunEmulator(this->m_folder->Module(), args, env, &m_folders);
        }

        RunFolders m_folders;
    };
}

#if BV_DESCRIPTOR_CAP_CASES
class DescriptorCapBeforeEntryTest : public CapFixture<::testing::TestWithParam<int>>
{
};

TEST_P(DescriptorCapBeforeEntryTest, RelayingHostEndsWithItsOwnStatus)
{
    Args args{"--peer", "--peer-timeout", "3", "fd-cap:" + std::to_string(GetParam())};
    args = Concat(args, {"entry:VirtualChannelEntryEx", "connect", "peer-wait-session:up", "peer-wait-module",
                         "peer-both:65536", "disconnect", "report"});
    const EmulatorRun run = Run(args);
    ExpectOwnEnd(run);
    if (run.status == 0)
    {
        EXPECT_EQ("ok", run.Value("peer.both")) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(OpenCountPlus, DescriptorCapBeforeEntryTest, ::testing::Range(0, 11));

// Seeded moments of a relay with two module restarts: the cap (-2 to +3 free numbers, seeded)
// goes in before a seeded step of the scenario (a restart's kill among them: the connection that
// closes frees one, the new module's listener meets the cap) and is lifted before a later seeded step, or at the scenario's end.
class DescriptorCapAtMomentTest : public CapFixture<::testing::TestWithParam<unsigned>>
{
};

TEST_P(DescriptorCapAtMomentTest, RelayWithRestartsEndsWithItsOwnStatus)
{
    const Args steps{"entry:VirtualChannelEntryEx", "connect", "peer-wait-session:up", "peer-wait-module",
                     "peer-both:65536", "peer-kill-module", "peer-wait-module:2", "peer-both:65536",
                     "peer-kill-module", "peer-wait-module:3", "peer-both:65536", "disconnect"};
    std::mt19937 random(GetParam());
    const std::size_t capAt = std::uniform_int_distribution<std::size_t>(0, steps.size() - 1)(random);
    const std::size_t liftAt = std::uniform_int_distribution<std::size_t>(capAt + 1, steps.size())(random);
    const int extra = std::uniform_int_distribution<int>(-2, 3)(random);
    SCOPED_TRACE("seed " + std::to_string(GetParam()) + ": +" + std::to_string(extra) + " before step " +
                 std::to_string(capAt) + ", lifted before step " + std::to_string(liftAt));

    Args args{"--peer", "--peer-timeout", "3"};
    for (std::size_t i = 0; i <= steps.size(); ++i)
    {
        if (i == capAt)
            args.push_back(extra < 0 ? "fd-cap-under:" + std::to_string(-extra) : "fd-cap:" + std::to_string(extra));
        if (i == liftAt)
            args.push_back("fd-cap-lift");
        if (i < steps.size())
            args.push_back(steps[i]);
    }
    args.push_back("report");
    ExpectOwnEnd(Run(args));
}

INSTANTIATE_TEST_SUITE_P(Seeds, DescriptorCapAtMomentTest, ::testing::Range(1u, 17u));

// The relay started, then the host at its descriptor limit with two numbers free (the module
// connects only once the host, capped, has written its gate): one is the module's connection as it
// is accepted, the other may go to another of the host's threads meanwhile; the check of who
// connected reads one descriptor at a time, with the one the relay keeps aside when no other is
// left, and the module is served; the transfer passes, nobody is refused.
class DescriptorCapAtConnectTest : public CapFixture<::testing::Test>
{
};

TEST_F(DescriptorCapAtConnectTest, TheModuleConnectingWithTwoNumbersLeftIsServed)
{
    const std::string gate = m_folders.Path("tmp", "gate");
    const Args args{"--peer", "--peer-timeout", "60", "entry:VirtualChannelEntryEx", "connect",
                    "peer-wait-session:up", "wait-log:LaunchMediaExe: success", "fd-cap:2", "std-fds:" + gate,
                    "peer-wait-module", "peer-both:65536", "fd-cap-lift", "disconnect", "report"};
    const EmulatorRun run = Run(args, {{"RUVIRIZEDIZ_GATE", gate}});
    ASSERT_EQ(0, run.status) << run.out << run.err << run.log;
    EXPECT_EQ("ok", run.Value("peer.both")) << run.out;
    EXPECT_EQ(1u, run.LogCount("incoming connected!")) << run.log;
    EXPECT_EQ(0u, run.LogCount(" is refused")) << run.log;
    EXPECT_EQ(1u, run.LogCount("LaunchMediaExe: launching")) << run.log;
}

#endif

class ModuleFolderMovedTest : public CapFixture<::testing::Test>
{
};

TEST_F(ModuleFolderMovedTest, RestartSaysItCannotFindTheMediaModuleAndTheHostGoesOn)
{
    const std::string folder = std::filesystem::path(m_folder->Module()).parent_path().string();
    const std::string moved = folder + ".moved";
    const std::string moment = m_folders.Path("tmp", "at-move");
    const Args args = Concat(c_relayStart, {"std-fds:" + moment, "wait-log:folder moved", "peer-kill-module",
                                            "wait-log:LaunchMediaExe: cannot find MediaExe file by path", "disconnect",
                                            "report"});
    RunningProgram host(BV_HOST_EMULATOR, Concat({"--module", m_folder->Module()}, args), {}, "", &m_folders);
    EXPECT_TRUE(TestSupport::WaitFor([&]() { return ReadFile(moment) != "<missing>"; }, std::chrono::seconds(60)));
    ASSERT_EQ(0, std::rename(folder.c_str(), moved.c_str()));
    WriteFile(m_folders.Path("tmp", "move.log"), "folder moved\n");
    const EmulatorRun run = host.Finish();
    ASSERT_EQ(0, std::rename(moved.c_str(), folder.c_str()));  // its owner removes it
    EXPECT_EQ(0, run.status) << run.out << run.err;
    ExpectOwnEnd(run);
    EXPECT_EQ(1u, run.LogCount("LaunchMediaExe: success")) << run.log;
}
