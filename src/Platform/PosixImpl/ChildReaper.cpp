// The process-wide reaper of children whose owners went while they ran: one thread waits on their
// pidfds and reaps each when it ends.

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/HostSignals.h"
#include "Platform/PosixImpl/ChildProcess.h"
#include "Platform/PosixImpl/PidFd.h"

namespace
{
    // epoll's data carries the pid in the high half and the descriptor in the low half.
    std::uint64_t Pack(pid_t pid, int pidfd)
    {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pid)) << 32) | static_cast<std::uint32_t>(pidfd);
    }

    void Reap(std::uint64_t packed, int epoll)
    {
        const pid_t pid = static_cast<pid_t>(packed >> 32);
        const int pidfd = static_cast<int>(packed & 0xFFFFFFFFu);
        epoll_ctl(epoll, EPOLL_CTL_DEL, pidfd, nullptr);
        int status = 0;
        while (waitpid(pid, &status, __WALL) < 0 && errno == EINTR)
        {
        }
        PosixImpl::CloseFd(pidfd);
    }

    [[noreturn]] void Run(int epoll)
    {
        for (;;)
        {
            epoll_event ready[16];
            const int n = epoll_wait(epoll, ready, 16, -1);
            for (int i = 0; i < n; ++i)
                Reap(ready[i].data.u64, epoll);
        }
    }

    // The reaper's epoll descriptor; its thread starts with the first child and runs to the end.
    int Reaper()
    {
        static const int epoll = []() {
            const int fd = epoll_create1(EPOLL_CLOEXEC);
            if (fd >= 0)
            {
                const Platform::HostSignalsBlocked blocked;
                std::thread(Run, fd).detach();
            }
            return fd;
        }();
        return epoll;
    }
}

void PosixImpl::ReapWhenEnded(pid_t pid, int pidfd)
{
    const int epoll = Reaper();
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = Pack(pid, pidfd);
    if (pidfd >= 0 && epoll >= 0 && epoll_ctl(epoll, EPOLL_CTL_ADD, pidfd, &ev) == 0)
        return;
    // No way to watch it (out of descriptors): reap it if it has ended, else it stays a zombie
    // once it ends; waiting here could block the owner for good.
    int status = 0;
    waitpid(pid, &status, WNOHANG | __WALL);
    CloseFd(pidfd);
}
