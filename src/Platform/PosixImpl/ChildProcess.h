#pragma once
// A child process started from a path and an argument vector (no shell) by this system's own
// steps (ChildSteps: direct system calls only between the fork and the program's start), with the
// standard streams (the caller's, or those it gives) and the current folder of the caller, no
// other descriptors, the default action for every signal and an empty signal mask. The start is
// known when Spawn returns (the calling thread waits until the child has started its program or
// failed to), whatever other threads fork meanwhile. It is started with a pidfd and is signalled
// and reaped only through it, so neither a signal nor a reap ever reaches a later process that
// took its id once a host's reaper took the child first (a kernel without pidfds cannot start
// it). Like every process that starts a program, it signals its parent, this process, SIGCHLD
// when it ends (the kernel gives that end signal to every program at its start), so a host's
// handler hears of it and a host's wait for its children may reap it. It is reaped as soon as it is seen to have ended;
// destroyed while it still runs, it is handed to the process-wide reaper, which reaps it when it
// ends (nothing stops it). Any thread; calls on one object are serialised.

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
        // others; valid until a call on this object reaps the child (-1 then).
        int EndFd() const { return m_pidfd; }

    private:
        ChildProcess(pid_t pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) {}
        bool ReapIfEnded();  // the mutex is held

        const pid_t m_pid;
        int m_pidfd;
        bool m_reaped = false;
        std::mutex m_mutex;
    };

    // Reaps the child of the pidfd when it ends, through that pidfd, on the reaper's own thread
    // (started on first use); takes the descriptor. When the reaper cannot watch it (out of
    // descriptors), a child that has not ended yet is left unreaped.
    void ReapWhenEnded(int pidfd);

    // What a start needs before the fork. The texts as a null-ended vector of C strings (they
    // point into 'texts').
    std::vector<char*> CStrings(const std::vector<std::string>& texts);
    // A close-on-exec pipe through the C library, both ends above the standard streams; 0 or the
    // error number.
    int MakeCloexecPipe(int (&fds)[2]);
}
