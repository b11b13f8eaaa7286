#pragma once
// A stand-in for the kernel event queue (kqueue/kevent) limited to what process watching uses:
// the EVFILT_PROC filter with NOTE_EXIT. Same names and rules: kqueue() returns a descriptor the
// caller closes with close(); EV_ADD on a process that no longer exists fails with ESRCH; an
// EV_ONESHOT registration is removed when its event is collected, after which EV_DELETE fails
// with ENOENT. Errors of changes are reported as EV_ERROR events when the event list has room,
// else as -1 and errno. Underneath: epoll over process descriptors (pidfd), which also see
// processes that are not our children. Any thread; changes and collection may overlap.

#include <cstdint>
#include <ctime>

struct kevent
{
    std::uintptr_t ident;
    std::int16_t filter;
    std::uint16_t flags;
    std::uint32_t fflags;
    std::intptr_t data;
    void* udata;
};

enum : std::int16_t { EVFILT_PROC = -5 };
enum : std::uint16_t
{
    EV_ADD = 0x0001,
    EV_DELETE = 0x0002,
    EV_ONESHOT = 0x0010,
    EV_ERROR = 0x4000,
    EV_EOF = 0x8000,
};
enum : std::uint32_t { NOTE_EXIT = 0x80000000u };

#define EV_SET(kevp, a, b, c, d, e, f) \
    do { (kevp)->ident = (a); (kevp)->filter = (b); (kevp)->flags = (c); \
         (kevp)->fflags = (d); (kevp)->data = (e); (kevp)->udata = (f); } while (false)

int kqueue();
// A null timeout waits without a limit.
int kevent(int kq, const struct kevent* changelist, int nchanges, struct kevent* eventlist, int nevents,
           const std::timespec* timeout);

namespace MacStandIn
{
    // Makes every following kqueue() fail with this errno (0: they work again).
    void SetKQueueFailure(int error);
    // Makes every following EV_ADD change fail with this errno, as the kernel refuses a watch
    // when it runs out of descriptors or memory (0: they work again).
    void SetKEventAddFailure(int error);
    // Makes the following EV_ADD changes for the process id `id` watch the process `process`, as
    // when the system has given the id of an ended process to a new one (process 0: the id names
    // its own process again). Watches made before keep the process they were made for.
    void SetPidReuse(std::uintptr_t id, int process);
}
