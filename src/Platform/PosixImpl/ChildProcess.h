#pragma once
// A program started from a path and an argument vector (no shell) under a keeper of its own
// (Keeper.h: a child of this process that starts the program as its child, stays its parent and
// ends with its status), with the standard streams (the caller's, or those it gives) and the
// current folder of the caller, no other descriptors, the default action for every signal and an
// empty signal mask. The start is known when Spawn returns (the calling thread waits for the
// keeper's word that the program has started or failed to), whatever other threads fork
// meanwhile. Neither the program's end nor the keeper's signals this process (no SIGCHLD), the
// program is never this process's child (nor an orphan a subreaper host adopts), and a host's
// plain wait for its children never meets the keeper. The program is signalled through a pidfd of
// it that the keeper hands over, and the keeper is reaped through its own pidfd, so neither a
// signal nor a reap ever reaches a later process that took an id once a host's reaper took the
// keeper first (a kernel without pidfds cannot start it). It counts as ended, and is reaped, once
// the keeper is seen to have ended; destroyed while it still runs, the keeper is handed to the
// process-wide reaper, which reaps it when the program ends (nothing stops it). Any thread; calls
// on one object are serialised, but for WaitEnded's wait itself.

#include <csignal>
#include <functional>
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

        // The program's process id (its keeper's child); once the program has ended a later process
        // may take it, so it is for telling, never for signalling.
        pid_t Pid() const { return m_pid; }
        bool IsRunning();  // false once it ended (then its keeper is reaped)
        // Sends the signal (any, SIGKILL and SIGSTOP too) to the program through its pidfd unless its
        // keeper has reaped it; false when it could not be sent.
        bool Signal(int sig);
        // Waits up to timeoutMs (-1: no limit) for the end; true when it ended (and is reaped). The
        // wait holds no lock: calls from other threads (Signal, IsRunning) go on meanwhile.
        bool WaitEnded(int timeoutMs);
        // A descriptor that becomes readable when the program has ended (the keeper's pidfd), for
        // the owner to wait on beside others; valid until a call on this object reaps the keeper
        // (-1 then).
        int EndFd() const { return m_keeper; }

    private:
        ChildProcess(pid_t pid, int keeper, int program) : m_pid(pid), m_keeper(keeper), m_program(program) {}
        bool ReapIfEnded();  // the mutex is held

        const pid_t m_pid;
        int m_keeper;   // the keeper's pidfd
        int m_program;  // the program's pidfd (-1 when it could not be passed)
        bool m_reaped = false;
        int m_waiters = 0;        // calls of WaitEnded waiting on m_keeper without the mutex
        int m_keeperToClose = -1;  // reaped while waiters polled it: closed by the last of them
        std::mutex m_mutex;
    };

    // Reaps the child of the pidfd when it ends, through that pidfd, on the reaper's own thread
    // (started on first use); takes the descriptor. When the reaper cannot watch it (out of
    // descriptors), a child that has not ended yet is left unreaped.
    void ReapWhenEnded(int pidfd);
    // The same, and then 'onEnd' on the reaper's thread with how the child ended (a zeroed record
    // when someone else reaped it first). It must be quick and must not throw. When the child
    // cannot be watched it is not called.
    void ReapWhenEnded(int pidfd, std::function<void (const siginfo_t&)> onEnd);

    // What a start needs before the fork. The texts as a null-ended vector of C strings (they
    // point into 'texts').
    std::vector<char*> CStrings(const std::vector<std::string>& texts);
    // A close-on-exec pipe through the C library, both ends above the standard streams; 0 or the
    // error number.
    int MakeCloexecPipe(int (&fds)[2]);
    // The same for a pair of connected local sockets (SOCK_SEQPACKET), which can pass descriptors.
    int MakeCloexecSocketPair(int (&fds)[2]);
}
