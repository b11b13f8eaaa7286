#pragma once
// A child process started from a path and an argument vector (no shell) by this system's own
// steps (ChildSteps: direct system calls only between the fork and the program's start), with the
// standard streams (the caller's, or those it gives) and the current folder of the caller, no
// other descriptors, the default action for every signal and an empty signal mask. The start is
// known when Spawn returns (the calling thread waits until the child has started its program or
// failed to), whatever other threads fork meanwhile. It is watched through a pidfd, so a signal
// never reaches a later process that reused its id, and its end is learnt without SIGCHLD: this
// process's signal dispositions are never touched. It is reaped as soon as it is seen to have
// ended; destroyed while it still runs, it is handed to the process-wide reaper, which reaps it
// when it ends (nothing stops it). Any thread; calls on one object are serialised.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

namespace PosixImpl
{
    // The child's standard streams, 0 to 2: each the caller's own (c_inherit), the null device
    // (c_null) or the given descriptor of the caller's (above 2).
    struct ChildStreams
    {
        static constexpr int c_inherit = -1;
        static constexpr int c_null = -2;
        int fds[3] = {c_inherit, c_inherit, c_inherit};
    };

    class ChildProcess
    {
    public:
        // The child, or null with the error number in 'error'. 'environment' (NAME=value entries)
        // replaces the caller's when given.
        static std::unique_ptr<ChildProcess> Spawn(const std::string& path, const std::vector<std::string>& arguments,
                                                   const std::vector<std::string>* environment, int& error,
                                                   const ChildStreams& streams = ChildStreams());
        ~ChildProcess();
        ChildProcess(const ChildProcess&) = delete;
        ChildProcess& operator=(const ChildProcess&) = delete;

        pid_t Pid() const { return m_pid; }
        bool IsRunning();  // false once it ended (then it is reaped)
        // Sends the signal unless the child was reaped; false when it could not be sent.
        bool Signal(int sig);
        // Waits up to timeoutMs (-1: no limit) for the end; true when it ended (and is reaped).
        bool WaitEnded(int timeoutMs);
        // A descriptor that becomes readable when the child ends, for the owner to wait on beside
        // others (-1: none, the kernel has no pidfd); valid until a call on this object reaps the
        // child.
        int EndFd() const { return m_pidfd; }

    private:
        ChildProcess(pid_t pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) {}
        bool ReapIfEnded();  // the mutex is held

        const pid_t m_pid;
        int m_pidfd;
        bool m_reaped = false;
        std::mutex m_mutex;
    };

    // Reaps the child when it ends, on the reaper's own thread (started on first use); takes the
    // descriptor. A child that signals nobody when it ends is reaped too. Without a descriptor to watch, a child that has not ended yet is left unreaped.
    void ReapWhenEnded(pid_t pid, int pidfd);
}
