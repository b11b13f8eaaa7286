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
#include "Platform/StreamSlots.h"

extern char** environ;

namespace
{
    // The child: a copy of this process (no shared memory) while this thread waits until it has
    // started its program or ended (CLONE_VFORK), so its outcome is known when the call returns,
    // whatever another thread forks meanwhile; with a pidfd (the program's start gives it SIGCHLD
    // as its end signal in any case).
    BV_CHILD_CODE long ForkForExec(int& pidfd) { return ChildSteps::CloneWithPidFd(CLONE_VFORK | SIGCHLD, pidfd); }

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
            if (const int error = PosixImpl::MakeCloexecPipe(report); error != 0)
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
    pidfd = Platform::AboveStandardStreams(pidfd);  // never on a standard stream the host closed
    if (pid < 0)
    {
        error = forkError;
        return nullptr;
    }
    error = TakeReport(fds.report[0]);
    if (error != 0)
    {
        // It ended (it wrote, then ended, before this thread went on): reaped here.
        ReapByPidFd(pidfd, true);
        CloseFd(pidfd);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(static_cast<pid_t>(pid), pidfd));
}

PosixImpl::ChildProcess::~ChildProcess()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ReapIfEnded())
        return;
    ReapWhenEnded(m_pidfd);
    m_pidfd = -1;
}

bool PosixImpl::ChildProcess::ReapIfEnded()
{
    if (m_reaped)
        return true;
    if (!ReapByPidFd(m_pidfd, false))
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
    return PidFdSendSignal(m_pidfd, sig) == 0;
}

bool PosixImpl::ChildProcess::WaitEnded(int timeoutMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_reaped)
        PidFdExited(m_pidfd, timeoutMs);
    return ReapIfEnded();
}

std::vector<char*> PosixImpl::CStrings(const std::vector<std::string>& texts)
{
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const std::string& t : texts)
        out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

int PosixImpl::MakeCloexecPipe(int (&fds)[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    fds[0] = ChildSteps::AboveStreams(fds[0]);
    fds[1] = ChildSteps::AboveStreams(fds[1]);
    if (fds[0] >= 0 && fds[1] >= 0)
        return 0;
    const int error = errno;
    CloseFd(fds[0]);
    CloseFd(fds[1]);
    fds[0] = fds[1] = -1;
    return error;
}
