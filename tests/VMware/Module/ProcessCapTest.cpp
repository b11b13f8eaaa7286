// The plug-in in the host emulator with the process cap reached (RLIMIT_NPROC: no thread and no
// process can be made). The kernel does not apply the cap to root, so the host runs as a user of
// its own (setpriv: no supplementary groups, gid and uid derived from the test's process id in a
// high range no account uses). That user may not enter the checkout (a clone in root's home), so
// everything the host runs, loads or reads is copied into a folder the user may enter
// (TestSupport/UserFolder.h): the emulator, the module with the media module beside it and its
// files, the sanitizers' suppressions; the run's folders are there too, given to that user.
//
// The cap at a moment: the host reaches the moment (std-fds writes a file the test waits for),
// the test caps the running host (prlimit, from a child of the test as the host's user) and tells
// it so through a log line the host waits for (wait-log); once the plug-in has logged its refusal,
// the test lifts the cap the same way, so the host's own end (and a sanitizer's) may make what it
// needs. A host that ends before a moment (it could not start) ends the wait at once. Before the
// entry: the entry fails, saying which thread it could not start, and the host goes on. Before a
// module restart (the media module killed): the restart's start is refused with the system's
// reason, the host goes on.
//
// The cap from the start, N = 3..12 threads for the user (as prlimit --nproc=N sets it), with
// the host relaying a session: the host ends with a status of its own every time (0, 1 when
// the host itself could not make a thread, saying so; 3 when a wait for the session or the module
// ran out because the plug-in could not start it, the plug-in's log saying what could not start),
// never by a signal, with no crash report and no fatal report.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "TestSupport/ProcessCap.h"
#include "TestSupport/UserFolder.h"
#include "TestSupport/WaitHelpers.h"
#include "VMware/Module/EmulatorRun.h"

using namespace ModuleTest;

namespace
{
    using Args = std::vector<std::string>;
    const auto c_momentLimit = std::chrono::seconds(120);

    // The running host's cap on the user's threads: 'threads', or its hard limit with 0; 0 or the
    // system's error. Set by a child of the test as the host's user (root may lack the capability
    // to change another user's limits).
    int SetCap(qint64 pid, rlim_t threads)
    {
        return TestSupport::InCappedChild([pid, threads]() {
            rlimit limit{};
            if (::prlimit(static_cast<pid_t>(pid), RLIMIT_NPROC, nullptr, &limit) != 0)
                return errno;
            limit.rlim_cur = threads == 0 ? limit.rlim_max : threads;
            return ::prlimit(static_cast<pid_t>(pid), RLIMIT_NPROC, &limit, nullptr) == 0 ? 0 : errno;
        });
    }

    bool FileWritten(const std::string& path)
    {
        const std::string bytes = ReadFile(path);
        return bytes != "<missing>" && !bytes.empty() && bytes.back() == '\n';
    }

    class ProcessCapTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m_userFolder.Ready()) << m_userFolder.Error();
            m_emulator = m_userFolder.Place(BV_HOST_EMULATOR);
            m_env = m_userFolder.SanitizerOptions();
            ASSERT_TRUE(m_userFolder.Ready()) << m_userFolder.Error();
            m_folder = std::make_unique<ModuleFolder>(PlainModule(), m_userFolder.Path());
            ASSERT_TRUE(m_folder->Ready());
            ASSERT_TRUE(m_folder->Add(MediaModule()));
            ASSERT_TRUE(m_folder->Write("config.ini", ""));
            ASSERT_TRUE(m_folder->Write("debug.mode", ""));  // a plain log the host can wait for
            m_folders = std::make_unique<RunFolders>(m_userFolder.Path());
            ASSERT_TRUE(m_folders->Ready());
            const std::string moduleFolder = std::filesystem::path(m_folder->Module()).parent_path().string();
            ASSERT_TRUE(m_userFolder.Give(moduleFolder)) << m_userFolder.Error();
            const std::string runFolder = std::filesystem::path(m_folders->Path("tmp")).parent_path().string();
            ASSERT_TRUE(m_userFolder.Give(runFolder)) << m_userFolder.Error();
        }

        // Waits until the host has written the moment's file; false at once when it has ended.
        static bool ReachesMoment(RunningProgram& host, const std::string& file)
        {
            TestSupport::WaitFor([&]() { return FileWritten(file) || host.Ended(); }, c_momentLimit);
            return FileWritten(file);
        }

        // The host as the user: "setpriv ... [prlimit --nproc=N] host_emulator --module ... args".
        Args AsUser(const Args& args, int nproc = 0) const
        {
            const std::string id = std::to_string(m_user);
            Args all{"--reuid=" + id, "--regid=" + id, "--clear-groups"};
            if (::geteuid() != 0)
                all.clear();
            if (nproc > 0)
                all = Concat(all, {"prlimit", "--nproc=" + std::to_string(nproc)});
            return Concat(all, Concat({m_emulator, "--module", m_folder->Module()}, args));
        }

        // Runs args with "cap" and "lift" moments: at "<tmp>/cap" the host waits to be capped, at
        // "<tmp>/lift" to be let go.
        EmulatorRun RunWithCapMoments(const Args& before, const Args& capped, const Args& after)
        {
            const std::string capAt = m_folders->Path("tmp", "at-cap");
            const std::string liftAt = m_folders->Path("tmp", "at-lift");
            const Args args = Concat(Concat(Concat(before, {"std-fds:" + capAt, "wait-log:cap placed"}), capped),
                                     Concat({"std-fds:" + liftAt, "wait-log:cap lifted"}, after));
            const bool asRoot = ::geteuid() == 0;
            RunningProgram host(asRoot ? "setpriv" : m_emulator, asRoot ? AsUser(args) : Concat({"--module", m_folder->Module()}, args),
                                m_env, "", m_folders.get());
            if (!ReachesMoment(host, capAt))
            {
                ADD_FAILURE() << "the host did not reach the cap's moment";
                return host.Finish();
            }
            EXPECT_EQ(0, SetCap(host.Pid(), 1));
            WriteFile(m_folders->Path("tmp", "cap.log"), "cap placed\n");
            EXPECT_TRUE(ReachesMoment(host, liftAt)) << "the host did not reach the lift's moment";
            EXPECT_EQ(0, SetCap(host.Pid(), 0));
            WriteFile(m_folders->Path("tmp", "cap.log"), "cap placed\ncap lifted\n");
            return host.Finish();
        }

        static void ExpectNoCrash(const EmulatorRun& run)
        {
            for (const std::string& file : run.files)
                EXPECT_EQ(std::string::npos, file.find("CrashReports/")) << file;
            EXPECT_EQ(std::string::npos, run.err.find("terminate called")) << run.err;
            EXPECT_EQ(std::string::npos, run.err.find("ESS::Assertion")) << run.err;
        }

        const unsigned m_user = TestSupport::OwnCapUser(::getpid());
        TestSupport::UserFolder m_userFolder{m_user};
        std::string m_emulator;  // the copy the user runs
        std::map<std::string, std::string> m_env;
        std::unique_ptr<ModuleFolder> m_folder;
        std::unique_ptr<RunFolders> m_folders;
    };
}

TEST_F(ProcessCapTest, EntryWithoutThreadsFailsNamingTheThreadAndTheHostGoesOn)
{
    const EmulatorRun run = RunWithCapMoments({}, {"entry:VirtualChannelEntryEx"}, {"report"});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("0", run.Value("entry.VirtualChannelEntryEx"));
    EXPECT_TRUE(run.LogInOrder({"Entry: StartVdiRuvirIzediz not started: Can't start thread ",
                                "CreateDriver, no client mode started"}))
        << run.log;
    ExpectNoCrash(run);
}

TEST_F(ProcessCapTest, ModuleRestartWithoutProcessesIsRefusedWithTheReasonAndTheHostGoesOn)
{
    const EmulatorRun run = RunWithCapMoments(
        {"--peer", "--peer-timeout", "60", "entry:VirtualChannelEntryEx", "connect", "peer-wait-session:up",
         "peer-wait-module"},
        {"peer-kill-module", "wait-log:LaunchMediaExe: the system refused the start: Resource temporarily unavailable"},
        {"disconnect"});
    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(1u, run.LogCount("LaunchMediaExe: success")) << run.log;
    ExpectNoCrash(run);
}

class ProcessCapSweepTest : public ProcessCapTest, public ::testing::WithParamInterface<int>
{
    void SetUp() override { ProcessCapTest::SetUp(); }
};

TEST_P(ProcessCapSweepTest, RelayingHostEndsWithItsOwnStatusSayingWhatCouldNotStart)
{
    const Args relay{"--peer", "--peer-timeout", "15", "entry:VirtualChannelEntryEx", "connect",
                     "peer-wait-session:up", "peer-wait-module", "peer-both:100000", "peer-summary", "disconnect"};
    const bool asRoot = ::geteuid() == 0;
    const Args args = asRoot ? AsUser(relay, GetParam()) : Concat({"--nproc=" + std::to_string(GetParam()), m_emulator, "--module", m_folder->Module()}, relay);
    const EmulatorRun run = RunningProgram(asRoot ? "setpriv" : "prlimit", args, m_env, "", m_folders.get()).Finish();
    ASSERT_NE(-1, run.status) << "ended by a signal: " << run.err;
    if (run.status == 1)
        EXPECT_NE(std::string::npos, run.err.find("host_emulator: cannot make a thread: ")) << run.err;
    else if (run.status == 3)
        EXPECT_TRUE(run.LogCount("Can't start thread ") > 0 || run.LogCount("the system refused the start") > 0) << run.log;
    else
        EXPECT_EQ(0, run.status) << run.out << run.err;
    ExpectNoCrash(run);
}

INSTANTIATE_TEST_SUITE_P(ThreadsForTheUser, ProcessCapSweepTest, ::testing::Range(3, 13));
