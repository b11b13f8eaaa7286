#include "Platform/PosixImpl/PidFd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/StreamSlots.h"

// Straight system calls: the C library's header of these lacks C linkage for C++ callers.
int PosixImpl::PidFdOpen(pid_t pid)
{
    return Platform::AboveStandardStreams(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

int PosixImpl::PidFdSendSignal(int pidfd, int sig)
{
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

int PosixImpl::PollWithin(pollfd* fds, nfds_t count, int limitMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(limitMs, 0));
    int waitMs = limitMs;
    for (;;)
    {
        const int n = poll(fds, count, waitMs);
        if (n >= 0 || errno != EINTR)
            return n;
        // No limit, or a glance (interrupted only while nothing is ready and a signal comes):
        // looked at again.
        if (limitMs <= 0)
            continue;
        // Rounded up: a wait never ends before its deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return 0;  // passed while interrupted (a poll of no wait still fails while signals come)
        waitMs = static_cast<int>(left);
    }
}

bool PosixImpl::PidFdExited(int pidfd, int timeoutMs)
{
    pollfd p{pidfd, POLLIN, 0};
    return PollWithin(&p, 1, timeoutMs) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool PosixImpl::ReapByPidFd(int pidfd, bool wait, siginfo_t* info)
{
    constexpr idtype_t c_byPidFd = static_cast<idtype_t>(3);  // P_PIDFD
    siginfo_t own{};
    siginfo_t& ended = info != nullptr ? *info : own;
    ended = siginfo_t{};
    const int options = WEXITED | __WALL | (wait ? 0 : WNOHANG);
    int rc = 0;
    while ((rc = waitid(c_byPidFd, static_cast<id_t>(pidfd), &ended, options)) < 0 && errno == EINTR)
    {
    }
    if (rc < 0)
        return errno == ECHILD;
    return ended.si_pid != 0;
}

void PosixImpl::CloseFd(int fd)
{
    if (fd >= 0)
        close(fd);
}
