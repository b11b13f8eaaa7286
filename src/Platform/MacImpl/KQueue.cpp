/*
 * Watches processes for their exit by pairing each epoll descriptor with a table of pidfds. A
 * kevent() call first applies its changes under the mutex, then waits without it, then takes it
 * again to turn the epoll reports into exit events. Each watch has its own number, which travels
 * through epoll and leads back to the process id and the caller's udata. The preset failures and
 * reused ids share the same mutex.
 */
#include "Platform/MacImpl/KQueue.h"

#include <cerrno>
#include <map>
#include <mutex>

#include <sys/epoll.h>
#include <unistd.h>

#include "Platform/PosixImpl/PidFd.h"
#include "Platform/StreamSlots.h"

namespace
{
    struct Watch
    {
        // Unique per watch, unlike the process id: when a watch is deleted and the same process id
        // added again, a report still on its way for the old watch does not match the new one.
        std::uint64_t id = 0;  // what epoll reports
        int pidfd = -1;
        std::uint16_t flags = 0;
        void* udata = nullptr;
    };

    struct Queue
    {
        // The two maps mirror each other: an entry in pidById has its partner in byPid. Add and
        // Drop change both under the lock, and Deliver relies on it.
        std::map<std::uintptr_t, Watch> byPid;
        std::map<std::uint64_t, std::uintptr_t> pidById;
    };

    std::mutex g_kqueueMutex;
    std::uint64_t g_lastKqueueId = 0;
    int g_kqueueFailure = 0;
    int g_addFailure = 0;
    std::map<std::uintptr_t, pid_t> g_reusedIds;  // process id -> the process it names now

    std::map<int, Queue>& Queues()
    {
        // Left on the heap so that threads still running at exit can use it. Callers hold
        // g_kqueueMutex.
        static auto* queues = new std::map<int, Queue>();  // never destroyed
        return *queues;
    }

    void Drop(int kq, Queue& q, std::map<std::uintptr_t, Watch>::iterator it)
    {
        // The descriptor leaves epoll while it is still open, as epoll_ctl needs a valid one. The
        // id is read from the watch before byPid.erase destroys it; afterwards the iterator is
        // invalid.
        epoll_ctl(kq, EPOLL_CTL_DEL, it->second.pidfd, nullptr);
        PosixImpl::CloseFd(it->second.pidfd);
        q.pidById.erase(it->second.id);
        q.byPid.erase(it);
    }

    // A queue descriptor closed with close() leaves its watches behind until the number returns.
    void DropAll(int kq, Queue& q)
    {
        // When kqueue() calls this, kq already names a new epoll instance, so EPOLL_CTL_DEL finds
        // nothing there and its result is ignored. The work that counts is closing the pidfds and
        // emptying both maps.
        while (!q.byPid.empty())
            Drop(kq, q, q.byPid.begin());
    }

    int Add(int kq, Queue& q, const struct kevent& change)
    {
        const auto it = q.byPid.find(change.ident);
        // Adding a watched process again keeps its pidfd and id and replaces only the stored flags
        // and udata. A later SetPidReuse therefore does not redirect it.
        if (it != q.byPid.end())
        {
            it->second.flags = change.flags;
            it->second.udata = change.udata;
            return 0;
        }
        // Only the pidfd follows the substitute process. The maps stay keyed by change.ident, so
        // the exit event carries the id the caller asked for.
        const auto reused = g_reusedIds.find(change.ident);
        Watch w;
        w.pidfd = PosixImpl::PidFdOpen(reused != g_reusedIds.end() ? reused->second
                                                                   : static_cast<pid_t>(change.ident));
        if (w.pidfd < 0)
            return errno;
        w.id = ++g_lastKqueueId;
        w.flags = change.flags;
        w.udata = change.udata;
        epoll_event ev{};
        // A pidfd becomes readable when its process ends. EPOLLONESHOT disarms it after one
        // report, so two threads waiting on the same queue do not both collect a one-shot exit.
        ev.events = EPOLLIN | ((change.flags & EV_ONESHOT) ? EPOLLONESHOT : 0u);
        ev.data.u64 = w.id;
        if (epoll_ctl(kq, EPOLL_CTL_ADD, w.pidfd, &ev) != 0)
        {
            // Saved first, because closing the descriptor may overwrite errno.
            const int err = errno;
            PosixImpl::CloseFd(w.pidfd);
            return err;
        }
        q.pidById.emplace(w.id, change.ident);
        q.byPid.emplace(change.ident, w);
        return 0;
    }

    int Apply(int kq, Queue& q, const struct kevent& change)
    {
        if (change.filter != EVFILT_PROC)
            return EINVAL;
        // Tested before EV_ADD, so a change carrying both flags deletes.
        if (change.flags & EV_DELETE)
        {
            const auto it = q.byPid.find(change.ident);
            if (it == q.byPid.end())
                return ENOENT;
            Drop(kq, q, it);
            return 0;
        }
        if (change.flags & EV_ADD)
            return g_addFailure != 0 ? g_addFailure : Add(kq, q, change);
        return EINVAL;
    }

    int TimeoutMs(const std::timespec* timeout)
    {
        // -1 makes epoll_wait wait without limit. Otherwise part milliseconds round up, so a short
        // wait does not become a poll: 1 ns gives 1, 2500000 ns gives 3, and 0 stays 0.
        if (timeout == nullptr)
            return -1;
        return static_cast<int>(timeout->tv_sec * 1000 + (timeout->tv_nsec + 999999) / 1000000);
    }

    // Turns what epoll reported into exit events (the lock is held).
    int Deliver(int kq, Queue& q, const epoll_event* ready, int count, struct kevent* eventlist)
    {
        int out = 0;
        for (int i = 0; i < count; ++i)
        {
            const std::uint64_t id = ready[i].data.u64;  // epoll_event is packed: copy before use
            const auto byId = q.pidById.find(id);
            if (byId == q.pidById.end())
                continue;  // deleted while we waited
            const auto it = q.byPid.find(byId->second);
            struct kevent& e = eventlist[out++];
            // The event is filled before a one-shot watch is dropped, since it reads the process
            // id, flags and udata out of that watch. The data field is 0: no exit status is passed
            // on.
            EV_SET(&e, it->first, EVFILT_PROC, EV_EOF | (it->second.flags & EV_ONESHOT), NOTE_EXIT, 0,
                   it->second.udata);
            if (it->second.flags & EV_ONESHOT)
                Drop(kq, q, it);
        }
        return out;
    }
}

int kqueue()
{
    std::lock_guard<std::mutex> lock(g_kqueueMutex);
    if (g_kqueueFailure != 0)
    {
        errno = g_kqueueFailure;
        return -1;
    }
    const int kq = Platform::AboveStandardStreams(epoll_create1(EPOLL_CLOEXEC));  // long-lived: off 0-2
    if (kq < 0)
        return -1;
    Queue& q = Queues()[kq];
    // The system may hand out the number of a queue closed earlier, whose old watches would
    // otherwise show up in the new one.
    DropAll(kq, q);
    return kq;
}

int kevent(int kq, const struct kevent* changelist, int nchanges, struct kevent* eventlist, int nevents,
           const std::timespec* timeout)
{
    {
        std::lock_guard<std::mutex> lock(g_kqueueMutex);
        const auto it = Queues().find(kq);
        if (it == Queues().end())
        {
            errno = EBADF;
            return -1;
        }
        int errors = 0;
        for (int i = 0; i < nchanges; ++i)
        {
            const int err = Apply(kq, it->second, changelist[i]);
            if (err == 0)
                continue;
            // An error without room in the list ends the call at once, while changes applied
            // before it stay in force. With nevents 1 and two failing changes, the first fills the
            // list and the second gives -1.
            if (errors >= nevents)
            {
                errno = err;
                return -1;
            }
            // errors never exceeds i, so the caller may pass one array as both lists: a slot is
            // overwritten only once its change has been read.
            eventlist[errors] = changelist[i];
            eventlist[errors].flags = EV_ERROR;
            eventlist[errors].data = err;
            ++errors;
        }
        // Reported errors are returned without waiting. A call with no room for events only
        // applies changes, and epoll_wait would reject a maximum of 0.
        if (errors > 0 || nevents <= 0)
            return errors;
    }

    epoll_event ready[16];
    // At most 16 events are collected per call; further ended processes are left for the next one.
    const int max = nevents < 16 ? nevents : 16;
    int count = 0;
    do
        count = epoll_wait(kq, ready, max, TimeoutMs(timeout));
    while (count < 0 && errno == EINTR);
    if (count <= 0)
        return count;
    // Other threads may have changed the watches during the wait, so the queue is looked up
    // afresh. If every reported watch was deleted meanwhile, the result is 0, as after a timeout.
    std::lock_guard<std::mutex> lock(g_kqueueMutex);
    const auto it = Queues().find(kq);
    return it == Queues().end() ? 0 : Deliver(kq, it->second, ready, count, eventlist);
}

void MacStandIn::SetKQueueFailure(int error)
{
    std::lock_guard<std::mutex> lock(g_kqueueMutex);
    g_kqueueFailure = error;
}

void MacStandIn::SetKEventAddFailure(int error)
{
    std::lock_guard<std::mutex> lock(g_kqueueMutex);
    g_addFailure = error;
}

void MacStandIn::SetPidReuse(std::uintptr_t id, int process)
{
    std::lock_guard<std::mutex> lock(g_kqueueMutex);
    if (process == 0)
        g_reusedIds.erase(id);
    else
        g_reusedIds[id] = static_cast<pid_t>(process);
}
