#include "Platform/PosixImpl/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/PosixImpl/ChildSteps.h"
#include "Platform/PosixImpl/PidFd.h"

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

extern char** environ;

namespace
{
    std::vector<char*> CStrings(const std::vector<std::string>& texts)
    {
        std::vector<char*> out;
        for (const std::string& t : texts)
            out.push_back(const_cast<char*>(t.c_str()));
        out.push_back(nullptr);
        return out;
    }

    // The child: a copy of this process (no shared memory) while this thread waits until it has
    // started its program or ended (CLONE_VFORK), so its outcome is known when the call returns,
    // whatever another thread forks meanwhile; with a pidfd when the kernel gives one.
    BV_CHILD_CODE long ForkForExec(int& pidfd)
    {
        const long pid = ::syscall(SYS_clone, static_cast<long>(CLONE_VFORK | CLONE_PIDFD | SIGCHLD), 0L, &pidfd, 0L, 0L);
        if (pid >= 0 || errno != EINVAL)
            return pid;
        pidfd = -1;  // a kernel without CLONE_PIDFD
        return ::syscall(SYS_clone, static_cast<long>(CLONE_VFORK | SIGCHLD), 0L, 0L, 0L, 0L);
    }

    // The error number the child wrote before it ended, 0 when there is none (the program runs).
    int TakeReport(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0)
            return 0;
        int error = 0;
        ssize_t n = 0;
        while ((n = ::read(fd, &error, sizeof error)) < 0 && errno == EINTR)
        {
        }
        return n == static_cast<ssize_t>(sizeof error) ? error : 0;
    }

    // The descriptors the child takes: the report pipe and the null device where asked for.
    struct ChildFds
    {
        int report[2] = {-1, -1};
        int null = -1;

        int Open(bool needNull)
        {
            if (const int error = ChildSteps::MakePipe(report); error != 0)
                return error;
            if (!needNull)
                return 0;
            null = ChildSteps::AboveStreams(::open("/dev/null", O_RDWR | O_CLOEXEC));
            return null >= 0 ? 0 : errno;
        }

        ~ChildFds()
        {
            PosixImpl::CloseFd(report[0]);
            PosixImpl::CloseFd(report[1]);
            PosixImpl::CloseFd(null);
        }
    };

    // Reaps a child that has ended, without waiting; true when it was reaped.
    bool TryReap(pid_t pid)
    {
        int status = 0;
        pid_t r = 0;
        do
            r = waitpid(pid, &status, WNOHANG);
        while (r < 0 && errno == EINTR);
        return r == pid || (r < 0 && errno == ECHILD);  // ECHILD: someone else reaped it
    }
}

std::unique_ptr<PosixImpl::ChildProcess> PosixImpl::ChildProcess::Spawn(const std::string& path,
                                                                        const std::vector<std::string>& arguments,
                                                                        const std::vector<std::string>* environment,
                                                                        int& error, const ChildStreams& streams)
{
    std::vector<std::string> argv;
    argv.push_back(path);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args = CStrings(argv);
    std::vector<char*> env;
    if (environment != nullptr)
        env = CStrings(*environment);
    bool needNull = false;
    for (const int fd : streams.fds)
        needNull = needNull || fd == ChildStreams::c_null;
    ChildFds fds;
    error = fds.Open(needNull);
    if (error != 0)
        return nullptr;
    ChildSteps::ExecPlan plan{path.c_str(), args.data(), environment != nullptr ? env.data() : environ, {-1, -1, -1},
                              fds.report[1], ChildSteps::DescriptorLimit()};
    for (int i = 0; i < 3; ++i)
        plan.streams[i] = streams.fds[i] == ChildStreams::c_null ? fds.null : std::max(streams.fds[i], -1);

    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    int pidfd = -1;
    const long pid = ForkForExec(pidfd);
    if (pid == 0)
        ChildSteps::Exec(plan);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0)
    {
        error = forkError;
        return nullptr;
    }
    error = TakeReport(fds.report[0]);
    if (error != 0)
    {
        // It ended (it wrote, then ended, before this thread went on): reaped here.
        int status = 0;
        while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR)
        {
        }
        CloseFd(pidfd);
        return nullptr;
    }
    if (pidfd < 0)
        pidfd = PidFdOpen(static_cast<pid_t>(pid));
    return std::unique_ptr<ChildProcess>(new ChildProcess(static_cast<pid_t>(pid), pidfd));
}

PosixImpl::ChildProcess::~ChildProcess()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ReapIfEnded())
        return;
    ReapWhenEnded(m_pid, m_pidfd);
    m_pidfd = -1;
}

bool PosixImpl::ChildProcess::ReapIfEnded()
{
    if (m_reaped)
        return true;
    if (m_pidfd >= 0 && !PidFdExited(m_pidfd, 0))
        return false;
    if (!TryReap(m_pid))
        return false;
    m_reaped = true;
    CloseFd(m_pidfd);
    m_pidfd = -1;
    return true;
}

bool PosixImpl::ChildProcess::IsRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !ReapIfEnded();
}

bool PosixImpl::ChildProcess::Signal(int sig)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_reaped)
        return false;
    return m_pidfd >= 0 ? PidFdSendSignal(m_pidfd, sig) == 0 : kill(m_pid, sig) == 0;
}

bool PosixImpl::ChildProcess::WaitEnded(int timeoutMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_reaped && m_pidfd >= 0)
        PidFdExited(m_pidfd, timeoutMs);
    return ReapIfEnded();
}
