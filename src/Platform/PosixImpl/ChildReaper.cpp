// The process-wide reaper of children whose owners went while they ran: one thread waits on their
// pidfds and reaps each through its pidfd when it ends.

#include <mutex>
#include <thread>

#include <sys/epoll.h>
#include <unistd.h>

#include "Platform/HostSignals.h"
#include "Platform/PosixImpl/ChildProcess.h"
#include "Platform/PosixImpl/PidFd.h"
#include "Platform/StreamSlots.h"

namespace
{
    void Reap(int pidfd, int epoll)
    {
        epoll_ctl(epoll, EPOLL_CTL_DEL, pidfd, nullptr);
        PosixImpl::ReapByPidFd(pidfd, true);
        PosixImpl::CloseFd(pidfd);
    }

    [[noreturn]] void Run(int epoll)
    {
        for (;;)
        {
            epoll_event ready[16];
            const int n = epoll_wait(epoll, ready, 16, -1);
            for (int i = 0; i < n; ++i)
                Reap(ready[i].data.fd, epoll);
        }
    }

    // The reaper's epoll descriptor; its thread starts with the first child and runs to the end.
    int Reaper()
    {
        static const int epoll = []() {
            // Made while 0-2 are held rather than moved there after: a copy made by fcntl is one
            // the thread sanitizer does not know as the epoll it waits on.
            const int fd = []() {
                const Platform::StandardSlotsHeld held;
                return epoll_create1(EPOLL_CLOEXEC);
            }();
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

void PosixImpl::ReapWhenEnded(int pidfd)
{
    if (pidfd < 0)
        return;
    const int epoll = Reaper();
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = pidfd;
    if (epoll >= 0 && epoll_ctl(epoll, EPOLL_CTL_ADD, pidfd, &ev) == 0)
        return;
    // No way to watch it (out of descriptors): reap it if it has ended, else it stays a zombie
    // once it ends; waiting here could block the owner for good.
    ReapByPidFd(pidfd, false);
    CloseFd(pidfd);
}
