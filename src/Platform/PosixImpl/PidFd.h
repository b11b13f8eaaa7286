#pragma once
// Process file descriptors (Linux pidfd): a handle on one process that stays valid after the
// process ends and becomes readable when it has ended (also for processes that are not our
// children). Stateless; any thread.

#include <sys/types.h>

namespace PosixImpl
{
    // A close-on-exec descriptor of the process, or -1 with errno (ESRCH: no such process).
    int PidFdOpen(pid_t pid);
    // kill() through the descriptor: never reaches a later process that reused the id.
    int PidFdSendSignal(int pidfd, int sig);
    // Whether the process has ended, waiting up to timeoutMs (-1: no limit, 0: a glance).
    bool PidFdExited(int pidfd, int timeoutMs);
    void CloseFd(int fd);  // -1 is ignored; EINTR is not retried (the descriptor is gone)
}
