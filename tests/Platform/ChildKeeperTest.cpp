// Programs of PosixImpl::ChildProcess and Platform::ProgramRun as a host that is a child
// subreaper and counts the SIGCHLDs it gets (taken with sigtimedwait) sees them: each runs under a
// keeper, a child of the host's that is the program's parent, so the program is never the host's
// child nor an orphan the host adopts; its end, by itself, by a signal of its own or by one sent
// through the owner, comes to the owner with its status, and neither a SIGCHLD nor a zombie
// reaches the host. Each row runs in a host of its own, a child of the test process (the
// subreaper flag and the blocked SIGCHLD stay there); the host tells what it saw as lines of text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "ChildProcessHelpers.h"
#include "Platform/PosixImpl/ChildProcess.h"
#include "Platform/ProgramRun.h"
#include "TestSupport/SigChldBlocked.h"

// Named: in a unity batch beside other tests' helpers.
namespace ChildKeeperRows
{
    using PosixImpl::ChildProcess;
    using Platform::ProgramRun;

    // How a row's program ends once it has said its parent and waits at the gate (a named pipe).
    struct Row
    {
        const char* name;
        bool programRun;    // through ProgramRun, else ChildProcess
        const char* end;    // the script's end, after the gate: "" when the gate is never opened
        int signal;         // sent through the owner instead (ProgramRun: Kill, SIGKILL)
        const char* ended;  // the end the owner sees (ChildProcess): "exited <code>" or "killed <signal>"
    };

    const Row c_rows[] = {
        {"Exit0", false, "exit 0", 0, "exited 0"},
        {"Exit3", false, "exit 3", 0, "exited 3"},
        {"KilledBySignal", false, "kill -USR1 $$", 0, "killed 10"},
        {"SignalTerm", false, "", SIGTERM, "killed 15"},
        {"SignalKill", false, "", SIGKILL, "killed 9"},
        {"RunExit3", true, "exit 3", 0, ""},
        {"RunKilledBySignal", true, "kill -USR1 $$", 0, ""},
        {"RunKill", true, "", SIGKILL, ""},
    };

    // The SIGCHLDs that came since the last look (a host that takes them with sigtimedwait: a
    // handler's count may be held back by a thread sanitizer in a forked process).
    int SigChldCount()
    {
        int count = 0;
        while (TestSupport::TakePendingSigChld())
            ++count;
        return count;
    }

    std::string Ended(const siginfo_t& info)
    {
        if (info.si_code == CLD_EXITED)
            return "exited " + std::to_string(info.si_status);
        if (info.si_code == CLD_KILLED)
            return "killed " + std::to_string(info.si_status);
        return "code " + std::to_string(info.si_code) + " status " + std::to_string(info.si_status);
    }

    // Who the program's parent is, seen while it runs.
    std::string ParentSeen(pid_t parent)
    {
        if (parent == ::getpid())
            return "the host";
        if (parent > 0 && PlatformTest::ParentOf(parent) == ::getpid())
            return "a keeper";
        return "process " + std::to_string(parent);
    }

    // Whether the host has a child left, running or a zombie.
    std::string ChildrenLeft()
    {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT | __WALL) != 0)
            return errno == ECHILD ? "none" : "unknown";
        return info.si_pid != 0 ? "a zombie" : "running";
    }

    void OpenGate(const std::string& gate)
    {
        const int fd = ::open(gate.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the program to read
        if (fd < 0)
            return;
        const ssize_t written = ::write(fd, "go\n", 3);
        (void)written;
        ::close(fd);
    }

    std::string Script(const Row& row) { return std::string("echo $PPID; read go < \"$1\"; ") + row.end; }

    // The row through ChildProcess: its parent, its end as the owner sees it, whether the host's
    // plain wait for its children meets the ended keeper.
    std::string RunChild(const Row& row, const std::string& gate)
    {
        PosixImpl::ChildStreams streams;
        streams.fds[1] = PosixImpl::ChildStreams::c_null;
        int error = 0;
        const std::unique_ptr<ChildProcess> child =
            ChildProcess::Spawn("/bin/sh", {"-c", Script(row), "sh", gate}, nullptr, error, streams);
        if (!child)
            return "not started: " + std::to_string(error) + "\n";
        std::string seen = "parent: " + ParentSeen(PlatformTest::ParentOf(child->Pid())) + "\n";
        if (row.signal != 0)
            seen += std::string("signalled: ") + (child->Signal(row.signal) ? "yes" : "no") + "\n";
        else
            OpenGate(gate);
        siginfo_t info{};
        if (::waitid(static_cast<idtype_t>(3) /* P_PIDFD */, static_cast<id_t>(child->EndFd()), &info,
                     WEXITED | WNOWAIT | __WALL) != 0)  // __WALL: a keeper signals nobody at its end
            return seen + "no end\n";
        int status = 0;
        seen += "ended: " + Ended(info) + "\n";
        seen += std::string("plain wait: ") + (::waitpid(-1, &status, WNOHANG) > 0 ? "took it" : "none") + "\n";
        seen += std::string("reaped: ") + (child->WaitEnded(0) && !child->IsRunning() ? "yes" : "no") + "\n";
        seen += std::string("signal after the end: ") + (child->Signal(SIGKILL) ? "sent" : "refused") + "\n";
        return seen;
    }

    // The row through ProgramRun: its parent (the program says it), its end.
    std::string RunProgram(const Row& row, const std::string& gate)
    {
        int error = 0;
        const std::unique_ptr<ProgramRun> run = ProgramRun::Start("/bin/sh", {"-c", Script(row), "sh", gate},
                                                                  ProgramRun::Streams::OutputCaptured, error);
        if (!run)
            return "not started: " + std::to_string(error) + "\n";
        // The program waits at the gate once it has said its parent: it runs until then.
        while (run->Output().find('\n') == std::string::npos && !run->WaitFinished(10))
        {
        }
        std::string seen = "parent: " + ParentSeen(static_cast<pid_t>(std::atol(run->Output().c_str()))) + "\n";
        if (row.signal != 0)
            run->Kill();
        else
            OpenGate(gate);
        return seen + "ended: " + (run->WaitFinished(-1) ? "yes" : "no") + "\n";
    }

    // The host: a child subreaper that takes and counts SIGCHLD. Runs the row, then a plain child
    // of its own (the count must hear that one). What it saw goes to 'out'.
    [[noreturn]] void Host(const Row& row, const std::string& gate, int out)
    {
        const TestSupport::SigChldBlocked blocked;
        std::string seen;
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L) != 0)
            seen = "no host\n";
        else
            seen = row.programRun ? RunProgram(row, gate) : RunChild(row, gate);
        seen += "children left: " + ChildrenLeft() + "\n";
        seen += "SIGCHLD: " + std::to_string(SigChldCount()) + "\n";
        const pid_t own = ::fork();
        if (own == 0)
            ::_exit(0);
        int status = 0;
        ::waitpid(own, &status, 0);
        seen += "SIGCHLD of its own child: " + std::to_string(SigChldCount()) + "\n";
        const ssize_t written = ::write(out, seen.data(), seen.size());
        ::_exit(written == static_cast<ssize_t>(seen.size()) ? 0 : 1);
    }

    // What the host saw, or why it could not tell.
    std::string InHost(const Row& row, const std::string& gate)
    {
        int pipe[2] = {-1, -1};
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return "no pipe";
        std::fflush(nullptr);
        const pid_t host = ::fork();
        if (host == 0)
        {
            ::close(pipe[0]);
            Host(row, gate, pipe[1]);
        }
        ::close(pipe[1]);
        std::string seen;
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            seen.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        ::close(pipe[0]);
        int status = 0;
        if (host < 0 || ::waitpid(host, &status, 0) != host || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            seen += "the host failed (status " + std::to_string(status) + ")\n";
        return seen;
    }

    std::string Expected(const Row& row)
    {
        std::string expected = "parent: a keeper\n";
        if (row.programRun)
            expected += "ended: yes\n";
        else
        {
            if (row.signal != 0)
                expected += "signalled: yes\n";
            expected += std::string("ended: ") + row.ended + "\nplain wait: none\nreaped: yes\n";
            expected += "signal after the end: refused\n";
        }
        return expected + "children left: none\nSIGCHLD: 0\nSIGCHLD of its own child: 1\n";
    }

    class ChildKeeperTest : public ::testing::TestWithParam<Row>
    {
    };

    std::string RowName(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

    void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
}

using ChildKeeperRows::ChildKeeperTest;

TEST_P(ChildKeeperTest, ASubreaperHostHearsNothingAndTheOwnerGetsTheEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string gate = dir.path().toStdString() + "/gate";
    ASSERT_EQ(0, ::mkfifo(gate.c_str(), 0600));
    EXPECT_EQ(ChildKeeperRows::Expected(GetParam()), ChildKeeperRows::InHost(GetParam(), gate));
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, ChildKeeperTest, ::testing::ValuesIn(ChildKeeperRows::c_rows),
                         ChildKeeperRows::RowName);

// The keeper is a copy of the caller: once its program runs it gives back the caller's memory, so
// the pages the caller writes afterwards are not copied for it; the program still gets the owner's
// signal.
TEST(ChildKeeperMemoryTest, TheKeeperHoldsNoCopyOfTheCallersMemory)
{
    PlatformTest::CallerMemory memory;
    int error = 0;
    const std::unique_ptr<PosixImpl::ChildProcess> child =
        PosixImpl::ChildProcess::Spawn("/bin/sleep", {"1000"}, nullptr, error);
    ASSERT_NE(nullptr, child) << error;
    const pid_t keeper = PlatformTest::ParentOf(child->Pid());
    ASSERT_NE(::getpid(), keeper);
    ASSERT_EQ(::getpid(), PlatformTest::ParentOf(keeper)) << "the program's parent is not the keeper";

    const long held = memory.KeeperKiBAfterWrite(keeper);
    EXPECT_LE(0, held);
    EXPECT_GT(PlatformTest::CallerMemory::c_keeperLimitKiB, held) << "the keeper holds " << held << " KiB of its own";

    ASSERT_TRUE(child->Signal(SIGKILL));
    EXPECT_TRUE(child->WaitEnded(-1));
}
