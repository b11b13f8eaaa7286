/*
 * Runs real programs through ExecuteProcess and checks what they receive, how Wait and Kill behave
 * and who reaps them. A started program is not a direct child of the test: a keeper process stands
 * between them, and the owner's handle sees the program as ended once the keeper has ended.
 * Programs report back by writing to a file in the fixture's folder, which the test reads after
 * waiting. Where the number of pauses matters, a hook replaces the real pause, so a test must
 * itself wait for a killed program's keeper before it expects Wait to notice.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "ChildProcessHelpers.h"
#include "Platform/MacImpl/ProcExec.h"
#include "TestSupport/WaitHelpers.h"
#include "Utils/StringUtils.h"
#include "Utils/UtilsTestHelpers.h"

namespace fs = boost::filesystem;

namespace
{
    // Gives an empty string when the file does not exist yet, which lets a test poll for a child's
    // output.
    std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    QProcessEnvironment Env(std::initializer_list<std::pair<const char*, std::string>> entries)
    {
        QProcessEnvironment env;
        for (const auto& e : entries)
            env.insert(e.first, QString::fromStdString(e.second));
        return env;
    }

    // The id of the program itself, not of its keeper. The result must hold a process, so callers
    // check m_process first.
    pid_t Pid(const Platform::ExecuteProcessResult& r)
    {
        return static_cast<MacSpec::ProcExec&>(*r.m_process).Task().processIdentifier();
    }

    // Records the pauses of Wait; 'each' runs at every pause (none of them sleeps).
    class Pauses
    {
    public:
        // Takes over the pause hook, of which there is one, until the destructor clears it; two of
        // these must not overlap. The hook keeps a pointer to this object, so it must not be
        // copied or moved while in use.
        explicit Pauses(const std::function<void (int)>& each = {})
        {
            MacSpec::SetProcExecPauseForTests([this, each](unsigned ms) {
                // Recorded before the callback runs, so the callback sees 1 at the first pause.
                m_pauses.push_back(ms);
                if (each)
                    each(static_cast<int>(m_pauses.size()));
            });
        }
        ~Pauses() { MacSpec::SetProcExecPauseForTests({}); }

        std::vector<unsigned> m_pauses;
    };

    Platform::ExecuteProcessResult Sleeper() { return Platform::ExecuteProcess(L"/bin/sleep", {L"1000"}, {}); }

    class ProcessExecutionTest : public ::testing::Test
    {
    protected:
        UtilsTest::TempDir m_dir;
        // Must stay below m_dir, since members are initialised in the order they are declared and
        // this one is built from it.
        const std::string m_out = m_dir / "out";
    };
}

TEST_F(ProcessExecutionTest, TheGivenEnvironmentIsTheChildsWholeEnvironment)
{
    // The shell prints "unset" for BV_INHERITED only if the variable is absent from its
    // environment. BV_OUT has to be passed along too, as nothing of the caller's comes through.
    Platform::ExecuteProcessResult r = Platform::ExecuteProcess(
        L"/bin/sh", {L"-c", L"printf '%s|%s' \"$BV_X\" \"${BV_INHERITED-unset}\" > \"$BV_OUT\""},
        Env({{"BV_X", "yes"}, {"BV_OUT", m_out}}));
    ASSERT_EQ(r.m_error, L"");
    ASSERT_NE(r.m_process, nullptr);
    EXPECT_TRUE(r.m_process->Wait(Platform::c_infinite));
    EXPECT_EQ(ReadFile(m_out), "yes|unset");
}

TEST_F(ProcessExecutionTest, AnEmptyEnvironmentIsTheCallers)
{
    ::setenv("BV_INHERITED", "from parent", 1);
    ::setenv("BV_OUT", m_out.c_str(), 1);
    // The child has its own copy of the environment from its start, so the variables can be
    // removed before it is waited for, and they do not linger if a check below fails.
    Platform::ExecuteProcessResult r =
        Platform::ExecuteProcess(L"/bin/sh", {L"-c", L"printf '%s' \"$BV_INHERITED\" > \"$BV_OUT\""}, {});
    ::unsetenv("BV_INHERITED");
    ::unsetenv("BV_OUT");
    ASSERT_NE(r.m_process, nullptr);
    EXPECT_TRUE(r.m_process->Wait(Platform::c_infinite));
    EXPECT_EQ(ReadFile(m_out), "from parent");
}

TEST_F(ProcessExecutionTest, ArgumentsReachTheChildAsTheyStand)
{
    // The script writes the number of arguments, then each one in brackets. Its first write
    // truncates the file, so both cases can share it. Empty text, spaces and shell characters must
    // arrive unchanged, which they would not if a shell read the command line.
    const std::string script = m_dir / "args.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s:' \"$#\" > \"$BV_OUT\"\n"
                             "for a in \"$@\"; do printf '[%s]' \"$a\" >> \"$BV_OUT\"; done\n";
    // The stream above is a temporary and is closed by now; a script still open for writing could
    // not be executed.
    fs::permissions(script, fs::owner_all);
    const struct
    {
        std::vector<std::wstring> args;
        const char* seen;
    } cases[] = {
        {{}, "0:"},
        {{L"", L"a b", L"\u00fc$HOME;*"}, "3:[][a b][\u00fc$HOME;*]"},
    };
    for (const auto& c : cases)
    {
        Platform::ExecuteProcessResult r =
            Platform::ExecuteProcess(Utils::Utf8ToWstring(script), c.args, Env({{"BV_OUT", m_out}}));
        ASSERT_NE(r.m_process, nullptr);
        EXPECT_TRUE(r.m_process->Wait(Platform::c_infinite));
        EXPECT_EQ(ReadFile(m_out), c.seen);
    }
}

TEST_F(ProcessExecutionTest, PathsThatCannotRunAreRefused)
{
    const std::string plain = m_dir / "plain.txt";
    std::ofstream(plain) << "text";
    // A missing file, a folder, a file without execute permission and an empty path all give the
    // same error and no process.
    for (const std::string& path : {std::string("/no/such/program"), m_dir.Path().string(), plain, std::string()})
    {
        const Platform::ExecuteProcessResult r = Platform::ExecuteProcess(Utils::Utf8ToWstring(path), {}, {});
        EXPECT_EQ(r.m_error, L"launch path not accessible") << path;
        EXPECT_EQ(r.m_process, nullptr);
    }
    // The program itself can run; the start fails because a lone surrogate cannot be turned into
    // an argument string.
    const Platform::ExecuteProcessResult bad =
        Platform::ExecuteProcess(L"/bin/true", {std::wstring(1, wchar_t(0xD800))}, {});
    EXPECT_EQ(bad.m_error, L"*** -[__NSArrayM insertObject:atIndex:]: object cannot be nil");
    EXPECT_EQ(bad.m_process, nullptr);
}

TEST_F(ProcessExecutionTest, WaitLooksBeforeEachPause)
{
    // A program that has ended, as its owner sees it: its keeper has ended.
    Platform::ExecuteProcessResult done = Sleeper();
    ASSERT_NE(done.m_process, nullptr);
    {
        const PlatformTest::KeeperOf keeper(Pid(done));
        ASSERT_TRUE(keeper.Ok());
        // kill returns before the program is gone, so the keeper's end is awaited; otherwise
        // Wait(0) could still find it running.
        kill(Pid(done), SIGKILL);
        ASSERT_TRUE(keeper.WaitEnded());
    }
    {
        Pauses pauses;
        EXPECT_TRUE(done.m_process->Wait(0));  // ended: no pause
        EXPECT_TRUE(pauses.m_pauses.empty());
    }

    Platform::ExecuteProcessResult running = Sleeper();
    ASSERT_NE(running.m_process, nullptr);
    // Wait pauses in steps of 50 ms, rounded up and at least once: 0 and 50 give one pause, 51
    // gives two and 120 gives three.
    const struct
    {
        Platform::Interval interval;
        std::size_t pauses;
    } cases[] = {{0, 1}, {1, 1}, {50, 1}, {51, 2}, {120, 3}};
    for (const auto& c : cases)
    {
        Pauses pauses;
        EXPECT_FALSE(running.m_process->Wait(c.interval));
        EXPECT_EQ(pauses.m_pauses, std::vector<unsigned>(c.pauses, 50u)) << c.interval;
    }

    // No limit: until the child ends (here at the third pause).
    const pid_t pid = Pid(running);
    const PlatformTest::KeeperOf keeper(pid);
    ASSERT_TRUE(keeper.Ok());
    // Kills the program in the third pause and returns only after its keeper has ended, so the
    // very next look finds it and the count is exactly 3. The hook refers to keeper, which is
    // declared earlier and so outlives it.
    Pauses pauses([pid, &keeper](int n) {
        if (n == 3)
        {
            kill(pid, SIGKILL);
            keeper.WaitEnded();
        }
    });
    EXPECT_TRUE(running.m_process->Wait(Platform::c_infinite));
    EXPECT_EQ(pauses.m_pauses.size(), 3u);
}

TEST_F(ProcessExecutionTest, KillTerminatesAndReaps)
{
    Platform::ExecuteProcessResult r = Sleeper();
    ASSERT_NE(r.m_process, nullptr);
    const PlatformTest::KeeperOf keeper(Pid(r));
    ASSERT_TRUE(keeper.Ok());
    // The terminated child ends before Kill's first look or during its first pause, as the
    // scheduler has it: never later.
    Pauses pauses([&keeper](int) { keeper.WaitEnded(); });
    EXPECT_EQ(r.m_process->Kill(), L"");
    EXPECT_LE(pauses.m_pauses.size(), 1u);
    // With no such child left, waitpid fails with -1; a running one would give 0 and an unreaped
    // one its id. __WALL includes children whatever signal they send at their end.
    EXPECT_EQ(waitpid(keeper.Pid(), nullptr, WNOHANG | __WALL), -1);  // reaped already
    EXPECT_EQ(r.m_process->Kill(), L"");  // ended: nothing to do
}

TEST_F(ProcessExecutionTest, AChildThatIgnoresTerminationIsReported)
{
    // An ignored signal stays ignored across exec, so sleep ignores TERM as well, and exec keeps
    // the process id that is killed below.
    Platform::ExecuteProcessResult r = Platform::ExecuteProcess(
        L"/bin/sh", {L"-c", L"trap '' TERM; echo ready > \"$BV_OUT\"; exec sleep 1000"}, Env({{"BV_OUT", m_out}}));
    ASSERT_NE(r.m_process, nullptr);
    // "ready" is written after the trap is set; a Kill before that could still end the shell.
    ASSERT_TRUE(TestSupport::WaitFor([this]() { return ReadFile(m_out) == "ready\n"; }));
    {
        Pauses pauses;
        EXPECT_EQ(r.m_process->Kill(), L"Unable to kill the process.");
        EXPECT_EQ(pauses.m_pauses, std::vector<unsigned>(4, 50u));  // 200 ms
    }
    // KILL cannot be ignored. The recording hook is gone by now, so the Wait that follows pauses
    // for real.
    kill(Pid(r), SIGKILL);
    EXPECT_TRUE(r.m_process->Wait(Platform::c_infinite));
}

TEST_F(ProcessExecutionTest, AChildOutlivesItsHandleAndIsReapedWhenItEnds)
{
    pid_t pid = 0;
    {
        Platform::ExecuteProcessResult r = Sleeper();
        ASSERT_NE(r.m_process, nullptr);
        pid = Pid(r);
    }
    // Signal 0 delivers nothing and just tells whether the process id exists.
    EXPECT_EQ(kill(pid, 0), 0);  // still running
    // Has to be read while the program lives, as its parent cannot be looked up afterwards. The
    // checks below pin the chain: this process, the keeper, the program.
    const pid_t keeper = PlatformTest::ParentOf(pid);
    ASSERT_NE(getpid(), keeper);
    ASSERT_EQ(getpid(), PlatformTest::ParentOf(keeper));
    // An ended process keeps its /proc entry until it is reaped, so the entries going away proves
    // that both were collected, though no handle is left.
    kill(pid, SIGKILL);
    // The reaper collects its keeper, which has reaped it: their entries in /proc go.
    for (const pid_t gone : {pid, keeper})
        EXPECT_TRUE(TestSupport::WaitFor([gone]() { return !fs::exists("/proc/" + std::to_string(gone)); })) << gone;
}
