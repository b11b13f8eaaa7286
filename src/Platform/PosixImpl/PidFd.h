#pragma once
// Process file descriptors (Linux pidfd): a handle on one process that stays valid after the
// process ends and becomes readable when it has ended (also for processes that are not our
// children). Stateless; any thread.

#include <csignal>

#include <poll.h>
#include <sys/types.h>

namespace PosixImpl
{
    // A close-on-exec descriptor of the process, or -1 with errno (ESRCH: no such process).
    int PidFdOpen(pid_t pid);
    // kill() through the descriptor: never reaches a later process that reused the id.
    int PidFdSendSignal(int pidfd, int sig);
    // poll() up to limitMs (-1: no limit, 0: a glance, made again when a signal interrupts it)
    // with one deadline however often a signal interrupts it: the number of ready descriptors, 0
    // once the limit has passed, -1 with errno for a failure other than EINTR.
    int PollWithin(pollfd* fds, nfds_t count, int limitMs);
    // Whether the process has ended, waiting up to timeoutMs (-1: no limit, 0: a glance).
    bool PidFdExited(int pidfd, int timeoutMs);
    // Reaps a child of this process through its descriptor (waitid P_PIDFD), never through its
    // id, which a later process may have taken once someone else reaped the child. With 'wait'
    // it waits for the end. True when the child is reaped now ('info' then tells how it ended)
    // or was reaped before (by someone else: ECHILD); false while it runs.
    bool ReapByPidFd(int pidfd, bool wait, siginfo_t* info = nullptr);
    void CloseFd(int fd);  // -1 is ignored; EINTR is not retried (the descriptor is gone)
}
