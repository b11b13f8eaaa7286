#include "Platform/DetachedProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/PosixImpl/ChildProcess.h"
#include "Platform/PosixImpl/ChildSteps.h"
#include "Platform/PosixImpl/PidFd.h"

extern char** environ;

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

// How the start reports back. The caller's report pipe may be copied into a child that another
// thread of the host forks (without exec) while the pipe is open, and that copy of its write end
// lives as long as that child: so the caller never reads it to its end. The middle process alone
// learns the program's outcome, through a pipe of its own (made after the fork, in a process of
// one thread, so nothing else holds it), writes it to the report pipe as one record, 0 for a
// program that runs, and ends; the caller waits for the middle process's end through its pidfd,
// within a limit, then takes the record.
namespace DetachedSteps
{
    // Everything the children use, made before the first fork: after it only the system calls
    // below run, each made directly (no wrapper that takes a lock, allocates or is intercepted).
    struct DetachedLaunch
    {
        const char* path;
        char* const* argv;
        char* const* envp;
        const char* workDir;
        int report;  // the write end of the caller's pipe, above the standard streams; close-on-exec
        int maxFd;   // the descriptor limit, for a kernel without close_range
    };

    // The middle process: no signal to the caller when it ends (a host's handler or wait for its
    // own children never meets it), and a pidfd for the caller. -1 with errno when the kernel
    // cannot.
    BV_CHILD_CODE long ForkMiddle(int& pidfd)
    {
        const long pid = ::syscall(SYS_clone, static_cast<long>(CLONE_PIDFD), 0L, &pidfd, 0L, 0L);
        if (pid >= 0 || errno != EINVAL)
            return pid;
        pidfd = -1;  // a kernel without CLONE_PIDFD
        return ::syscall(SYS_clone, 0L, 0L, 0L, 0L, 0L);
    }

    BV_CHILD_CODE long Fork() { return ::syscall(SYS_clone, static_cast<long>(SIGCHLD), 0L, 0L, 0L, 0L); }

    // The program's process; 'report': the middle process's own pipe.
    [[noreturn]] BV_CHILD_CODE void RunProgram(const DetachedLaunch& launch, int report)
    {
        ChildSteps::CloseInherited(report, launch.maxFd);
        if (::syscall(SYS_chdir, launch.workDir) != 0)
            ChildSteps::Fail(report, errno);
        ChildSteps::DefaultSignals();
        ::syscall(SYS_execve, launch.path, launch.argv, launch.envp);
        ChildSteps::Fail(report, errno);
    }

    // The error number the program's process wrote, 0 when the pipe closed without one (the
    // program runs).
    BV_CHILD_CODE int ReadProgramOutcome(int fd)
    {
        int error = 0;
        long n = 0;
        while ((n = ::syscall(SYS_read, fd, &error, sizeof error)) < 0 && errno == EINTR)
        {
        }
        return n == static_cast<long>(sizeof error) ? error : 0;
    }

    // The middle process: a session of its own, the program's process, whose outcome it waits for
    // and hands on, and gone at once, so the program is handed to the system's reaper.
    [[noreturn]] BV_CHILD_CODE void Detach(const DetachedLaunch& launch)
    {
        ::syscall(SYS_setsid);
        int own[2] = {-1, -1};
        const int pipeError = ChildSteps::MakePipe(own);
        if (pipeError != 0)
            ChildSteps::Fail(launch.report, pipeError);
        const long pid = Fork();
        if (pid == 0)
            RunProgram(launch, own[1]);
        if (pid < 0)
            ChildSteps::Fail(launch.report, errno);
        ::syscall(SYS_close, own[1]);
        ChildSteps::WriteRecord(launch.report, ReadProgramOutcome(own[0]));
        ChildSteps::ExitNow(0);
    }

    std::vector<char*> CStrings(const std::vector<std::string>& texts)
    {
        std::vector<char*> out;
        out.reserve(texts.size() + 1);
        for (const std::string& t : texts)
            out.push_back(const_cast<char*>(t.c_str()));
        out.push_back(nullptr);
        return out;
    }

    // The record on the report pipe when one is there (it is written before the middle process
    // ends); else ECHILD: the middle process ended without one (killed).
    int TakeRecord(int fd, int timeoutMs)
    {
        pollfd p{fd, POLLIN, 0};
        int n = 0;
        while ((n = ::poll(&p, 1, timeoutMs)) < 0 && errno == EINTR)
        {
        }
        if (n <= 0 || (p.revents & POLLIN) == 0)
            return n == 0 ? ETIMEDOUT : ECHILD;
        int error = 0;
        ssize_t got = 0;
        while ((got = ::read(fd, &error, sizeof error)) < 0 && errno == EINTR)
        {
        }
        return got == static_cast<ssize_t>(sizeof error) ? error : ECHILD;
    }

    void Reap(pid_t pid)
    {
        int status = 0;
        while (::waitpid(pid, &status, __WALL) < 0 && errno == EINTR)
        {
        }
    }

    // The outcome, once the middle process has ended (reaped here) or within the limit.
    int AwaitOutcome(pid_t pid, int pidfd, int report, int limitMs)
    {
        if (pidfd < 0)
        {
            // No pidfd (an old kernel): the record, within the limit; the middle process ends right
            // after it.
            const int error = TakeRecord(report, limitMs);
            if (error != ETIMEDOUT)
                Reap(pid);
            else
                PosixImpl::ReapWhenEnded(pid, -1);
            return error;
        }
        if (!PosixImpl::PidFdExited(pidfd, limitMs))
        {
            PosixImpl::ReapWhenEnded(pid, pidfd);
            return ETIMEDOUT;
        }
        Reap(pid);
        PosixImpl::CloseFd(pidfd);
        const int error = TakeRecord(report, 0);
        return error == ETIMEDOUT ? ECHILD : error;
    }
}

int Platform::StartDetached(const std::string& path, const std::vector<std::string>& arguments,
                            const std::string& workDir)
{
    return details::StartDetached(path, arguments, workDir, c_detachedStartLimitMs);
}

int Platform::details::StartDetached(const std::string& path, const std::vector<std::string>& arguments,
                                     const std::string& workDir, int limitMs)
{
    std::vector<std::string> texts;
    texts.push_back(path);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = DetachedSteps::CStrings(texts);
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return errno;
    pipeFds[0] = ChildSteps::AboveStreams(pipeFds[0]);
    pipeFds[1] = ChildSteps::AboveStreams(pipeFds[1]);
    if (pipeFds[0] < 0 || pipeFds[1] < 0)
    {
        const int error = errno;
        PosixImpl::CloseFd(pipeFds[0]);
        PosixImpl::CloseFd(pipeFds[1]);
        return error;
    }
    const DetachedSteps::DetachedLaunch launch{path.c_str(), argv.data(), environ,
                                               workDir.c_str(), pipeFds[1], ChildSteps::DescriptorLimit()};

    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    int pidfd = -1;
    const long pid = DetachedSteps::ForkMiddle(pidfd);
    if (pid == 0)
        DetachedSteps::Detach(launch);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(pipeFds[1]);
    int error = forkError;
    if (pid > 0)
    {
        if (pidfd < 0)
            pidfd = PosixImpl::PidFdOpen(static_cast<pid_t>(pid));
        error = DetachedSteps::AwaitOutcome(static_cast<pid_t>(pid), pidfd, pipeFds[0], limitMs);
    }
    ::close(pipeFds[0]);
    return error;
}

#undef BV_CHILD_CODE
