// The process-wide reaper of children whose owners went while they ran: one thread waits on their
// pidfds and reaps each through its pidfd when it ends, then makes the call its owner left for
// that end, if any.
//
// Its epoll descriptor and its thread are made on first use. Either may fail (out of descriptors,
// the process cap reached): a pidfd that found the epoll is watched all the same and reaped once
// a later call has started the thread; the epoll is made once, whatever the number of tries.

#include <cstdint>
#include <functional>
#include <map>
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
    using EndFn = std::function<void (const siginfo_t&)>;

    // What to call when a watched child ends, by its pidfd. Never destroyed.
    struct EndCalls
    {
        std::mutex mutex;
        std::map<int, EndFn> byPidFd;

        static EndCalls& Get()
        {
            static EndCalls* const s_calls = new EndCalls;
            return *s_calls;
        }

        EndFn Take(int pidfd)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            const auto it = byPidFd.find(pidfd);
            if (it == byPidFd.end())
                return EndFn();
            EndFn call = std::move(it->second);
            byPidFd.erase(it);
            return call;
        }
    };

    // The call is taken before the descriptor closes: a later watch may get the same number.
    void Reap(int pidfd, int epoll)
    {
        epoll_ctl(epoll, EPOLL_CTL_DEL, pidfd, nullptr);
        siginfo_t ended{};
        PosixImpl::ReapByPidFd(pidfd, true, &ended);
        const EndFn onEnd = EndCalls::Get().Take(pidfd);
        PosixImpl::CloseFd(pidfd);
        if (onEnd)
            onEnd(ended);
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

namespace
{
    // Watches the pidfd, with the call for its end when given; false when it cannot be watched
    // (the call is then dropped).
    bool Watch(int pidfd, EndFn onEnd)
    {
        Reaper& reaper = Reaper::Get();
        const std::lock_guard<std::mutex> lock(reaper.mutex);
        const int epoll = reaper.Ready();
        if (epoll < 0)
            return false;
        if (onEnd)
        {
            const std::lock_guard<std::mutex> calls(EndCalls::Get().mutex);
            EndCalls::Get().byPidFd[pidfd] = std::move(onEnd);
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = pidfd;
        if (epoll_ctl(epoll, EPOLL_CTL_ADD, pidfd, &ev) == 0)
            return true;
        EndCalls::Get().Take(pidfd);
        return false;
    }
}

void PosixImpl::ReapWhenEnded(int pidfd)
{
    ReapWhenEnded(pidfd, EndFn());
}

void PosixImpl::ReapWhenEnded(int pidfd, std::function<void (const siginfo_t&)> onEnd)
{
    if (pidfd < 0 || Watch(pidfd, std::move(onEnd)))
        return;
    // No way to watch it (out of descriptors): reap it if it has ended, else it stays a zombie
    // once it ends; waiting here could block the owner for good.
    ReapByPidFd(pidfd, false);
    CloseFd(pidfd);
}
