#pragma once
// Real child processes for the platform tests: started without a shell, ended and reaped by the
// test itself; and a look at the processes the platform starts under a keeper.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace PlatformTest
{
    // Starts argv[0] (a path) with the arguments; 0 when it cannot be started.
    inline pid_t Spawn(const std::vector<std::string>& argv)
    {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = 0;
        return posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : 0;
    }

    // A child that runs until it is killed.
    inline pid_t SpawnSleeper(const std::string& program = "/bin/sleep") { return Spawn({program, "1000"}); }

    // Waits for the child's end and reaps it; its exit status (or -signal).
    inline int Reap(pid_t pid)
    {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0)
        {
            if (errno != EINTR)
                return -1000;
        }
        return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    }

    inline int KillAndReap(pid_t pid)
    {
        kill(pid, SIGKILL);
        return Reap(pid);
    }

    // Waits until the child has ended, leaving it unreaped (a zombie).
    inline void WaitEnded(pid_t pid)
    {
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR)
        {
        }
    }

    // The parent of a process; 0 when it is gone.
    inline pid_t ParentOf(pid_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return 0;
        const std::size_t close = line.rfind(')');  // the command name may hold anything
        if (close == std::string::npos || close + 4 > line.size())
            return 0;
        return static_cast<pid_t>(std::atol(line.c_str() + close + 4));  // past ") <state> "
    }

    // The memory a process holds of its own (not shared with another), in KiB: its private pages
    // and those swapped out; -1 when it cannot be read.
    inline long PrivateKiB(pid_t pid)
    {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        if (!rollup)
            return -1;
        long total = 0;
        std::string name;
        long kib = 0;
        std::string unit;
        while (rollup >> name)
        {
            if (name == "Private_Clean:" || name == "Private_Dirty:" || name == "Swap:")
            {
                rollup >> kib >> unit;
                total += kib;
            }
        }
        return total;
    }

    // A large buffer the caller dirties before it starts a keeper and writes again afterwards: a
    // keeper that kept a copy of the caller's memory would hold those pages of its own.
    class CallerMemory
    {
    public:
        static constexpr std::size_t c_size = 64u << 20;
        static constexpr long c_keeperLimitKiB = 8 << 10;  // what a keeper may hold of its own

        // Writes the buffer again; what the keeper holds of its own then, in KiB (-1: unreadable,
        // or the writes did not all land).
        long KeeperKiBAfterWrite(pid_t keeper)
        {
            std::fill(m_buffer.begin(), m_buffer.end(), 2);
            const long held = PrivateKiB(keeper);
            return std::accumulate(m_buffer.begin(), m_buffer.end(), 0L) == 2 * static_cast<long>(c_size) ? held : -1;
        }

    private:
        std::vector<char> m_buffer = std::vector<char>(c_size, 1);
    };

    // The keeper of a program the platform started (ChildProcess, ProgramRun, NSTask), taken while
    // the program runs (its parent then); its end is the end the program's owner sees.
    class KeeperOf
    {
    public:
        explicit KeeperOf(pid_t program)
            : m_pid(ParentOf(program)),
              m_fd(m_pid > 0 && m_pid != ::getpid() ? static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)) : -1)
        {
        }
        ~KeeperOf()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
        KeeperOf(const KeeperOf&) = delete;
        KeeperOf& operator=(const KeeperOf&) = delete;

        pid_t Pid() const { return m_pid; }
        bool Ok() const { return m_fd >= 0; }  // false too when the program is this process's own child

        // Waits until the keeper has ended (then the owner sees the program's end); false when
        // there is no keeper to wait for.
        bool WaitEnded() const
        {
            if (m_fd < 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            int n = 0;
            while ((n = ::poll(&p, 1, -1)) < 0 && errno == EINTR)
            {
            }
            return n > 0;
        }

    private:
        const pid_t m_pid;
        const int m_fd;
    };
}
