// The process-wide reaper of children whose owners went while they ran: one thread waits on their
// pidfds and reaps each through its pidfd when it ends.
//
// Its epoll descriptor and its thread are made on first use. Either may fail (out of descriptors,
// the process cap reached): a pidfd that found the epoll is watched all the same and reaped once
// a later call has started the thread; the epoll is made once, whatever the number of tries.

#include <cstdint>
#include <mutex>

#include <pthread.h>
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

    [[noreturn]] void* Run(void* arg)
    {
        const int epoll = static_cast<int>(reinterpret_cast<std::intptr_t>(arg));
        for (;;)
        {
            epoll_event ready[16];
            const int n = epoll_wait(epoll, ready, 16, -1);
            for (int i = 0; i < n; ++i)
                Reap(ready[i].data.fd, epoll);
        }
    }

    // 0 or the error number of pthread_create. A bare thread, not Platform::StartDetachedThread's:
    // it runs to the process's end, so it must take nothing per thread that only a thread's end
    // frees (its registered name, Qt's data for an adopted thread).
    int StartReaperThread(int epoll)
    {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t thread{};
        int rc = 0;
        {
            const Platform::HostSignalsBlocked blocked;
            rc = pthread_create(&thread, &attr, &Run, reinterpret_cast<void*>(static_cast<std::intptr_t>(epoll)));
        }
        pthread_attr_destroy(&attr);
        return rc;
    }

    // Never destroyed: the thread runs to the process's end.
    struct Reaper
    {
        std::mutex mutex;
        int epoll = -1;
        bool running = false;

        static Reaper& Get()
        {
            static Reaper* const s_reaper = new Reaper;
            return *s_reaper;
        }

        // Under the mutex: the epoll, made when missing (-1 when it cannot be), and its thread
        // started when not yet running.
        int Ready()
        {
            if (epoll < 0)
            {
                // Made while 0-2 are held rather than moved there after: a copy made by fcntl is
                // one the thread sanitizer does not know as the epoll it waits on.
                const Platform::StandardSlotsHeld held;
                epoll = epoll_create1(EPOLL_CLOEXEC);
            }
            if (epoll >= 0 && !running)
                running = StartReaperThread(epoll) == 0;
            return epoll;
        }
    };
}

void PosixImpl::ReapWhenEnded(int pidfd)
{
    if (pidfd < 0)
        return;
    Reaper& reaper = Reaper::Get();
    {
        const std::lock_guard<std::mutex> lock(reaper.mutex);
        const int epoll = reaper.Ready();
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = pidfd;
        if (epoll >= 0 && epoll_ctl(epoll, EPOLL_CTL_ADD, pidfd, &ev) == 0)
            return;
    }
    // No way to watch it (out of descriptors): reap it if it has ended, else it stays a zombie
    // once it ends; waiting here could block the owner for good.
    ReapByPidFd(pidfd, false);
    CloseFd(pidfd);
}
