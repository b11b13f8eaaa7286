#pragma once
// Real child processes for the platform tests: started without a shell, ended and reaped by the
// test itself.

#include <csignal>
#include <string>
#include <vector>

#include <spawn.h>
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
}
