// How a program of PosixImpl::ChildProcess meets a host that reaps children of its own: a host
// whose reaper (waitpid(-1, __WALL), which meets children that signal nobody too) takes our
// keeper first and whose next child then gets the id the keeper had keeps that child's status:
// the look at ours goes through the keeper's pidfd, never its id. The id's reuse is forced in a
// user and pid namespace of the test's own, where only its processes take ids and the next one
// can be set (/proc/sys/kernel/ns_last_pid).
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/PosixImpl/ChildProcess.h"
#include "Platform/PosixImpl/PidFd.h"

namespace
{
    using PosixImpl::ChildProcess;

    // The look of the owner at its child that has ended.
    enum class Look
    {
        IsRunning,
        WaitEnded,
        Destroyed,
    };

    // What went wrong in the namespace, as the exit code of its first process.
    enum Outcome
    {
        c_intact = 0,
        c_notStarted = 10,
        c_hostDidNotTakeIt,
        c_noNextId,
        c_idNotReused,
        c_hostChildLost,
        c_seenRunning,
        c_hostStatusTaken,
        c_hostStatusChanged,
        c_noNamespace = 90,
        c_namespaceFailed,
    };

    // The process id of a pidfd's process in its own pid namespace (the last of the descriptor's
    // "NSpid:" ids: /proc is the outer namespace's); 0 when none.
    pid_t KeeperId(int pidfd)
    {
        std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidfd));
        for (std::string line; std::getline(info, line);)
        {
            if (line.rfind("NSpid:", 0) != 0)
                continue;
            std::istringstream ids(line.substr(6));
            long id = 0;
            for (long next = 0; ids >> next;)
                id = next;
            return static_cast<pid_t>(id);
        }
        return 0;
    }

    bool SetNextId(pid_t next)
    {
        const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const std::string text = std::to_string(next - 1);
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        return written;
    }

    // The host reaps our ended keeper with its own reaper, its next child takes the id and ends with
    // 42 (its status held, unreaped), the owner looks at its child, then the host takes its child's
    // status.
    int ReusedIdScenario(Look look)
    {
        int error = 0;
        std::unique_ptr<ChildProcess> child = ChildProcess::Spawn("/bin/sh", {"-c", "exit 7"}, nullptr, error);
        if (!child)
            return c_notStarted;
        const pid_t id = KeeperId(child->EndFd());
        PosixImpl::PidFdExited(child->EndFd(), -1);
        int status = 0;
        if (id <= 0 || ::waitpid(-1, &status, __WALL) != id)
            return c_hostDidNotTakeIt;
        if (!SetNextId(id))
            return c_noNextId;
        const pid_t hostChild = ::fork();
        if (hostChild == 0)
            ::_exit(42);
        if (hostChild != id)
            return c_idNotReused;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(hostChild), &info, WEXITED | WNOWAIT) != 0)
            return c_hostChildLost;

        if (look == Look::IsRunning && child->IsRunning())
            return c_seenRunning;
        if (look == Look::WaitEnded && !child->WaitEnded(0))
            return c_seenRunning;
        child.reset();

        if (::waitpid(hostChild, &status, WNOHANG) != hostChild)
            return c_hostStatusTaken;
        return WIFEXITED(status) && WEXITSTATUS(status) == 42 ? c_intact : c_hostStatusChanged;
    }

    // The scenario in the first process of a fresh user and pid namespace; its outcome.
    int InOwnPidSpace(Look look)
    {
        std::fflush(nullptr);
        const pid_t outer = ::fork();
        if (outer == 0)
        {
            // Straight into the namespaces with the process (unshare would need a process of one
            // thread, which a sanitizer's runtime may not leave).
            const long first = ::syscall(SYS_clone, static_cast<long>(CLONE_NEWUSER | CLONE_NEWPID | SIGCHLD), 0L, 0L, 0L, 0L);
            if (first == 0)
                ::_exit(ReusedIdScenario(look));
            if (first < 0)
                ::_exit(c_noNamespace);
            int status = 0;
            if (::waitpid(static_cast<pid_t>(first), &status, 0) != first || !WIFEXITED(status))
                ::_exit(c_namespaceFailed);
            ::_exit(WEXITSTATUS(status));
        }
        int status = 0;
        if (outer < 0 || ::waitpid(outer, &status, 0) != outer || !WIFEXITED(status))
            return c_namespaceFailed;
        return WEXITSTATUS(status);
    }

    class ChildReapReusedIdTest : public ::testing::TestWithParam<Look>
    {
    };

    std::string LookName(const ::testing::TestParamInfo<Look>& info)
    {
        static const char* const c_names[] = {"IsRunning", "WaitEnded", "Destroyed"};
        return c_names[static_cast<int>(info.param)];
    }
}

TEST_P(ChildReapReusedIdTest, TheHostsChildThatTookTheIdKeepsItsStatus)
{
    const int outcome = InOwnPidSpace(GetParam());
    ASSERT_NE(c_noNamespace, outcome) << "no user and pid namespace of the test's own could be made";
    EXPECT_NE(c_hostStatusTaken, outcome) << "the owner's look took the status of the host's child";
    EXPECT_EQ(c_intact, outcome);
}

INSTANTIATE_TEST_SUITE_P(EveryLook, ChildReapReusedIdTest,
                         ::testing::Values(Look::IsRunning, Look::WaitEnded, Look::Destroyed), LookName);
