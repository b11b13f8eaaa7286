#pragma once
// The signals a host process handles stay on the host's threads. Every thread this system starts
// blocks the asynchronous, process-directed ones for its whole life (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGPIPE), so the kernel hands them to a thread of
// the host's, and SIGXFSZ, so a write of ours past the file-size limit fails with EFBIG instead of
// ending the process (FileSizeSignal.h: such a write also takes the signal off the thread); the
// faults a thread raises itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) stay open. A new thread takes its creator's mask: each place that creates a thread does so inside
// a HostSignalsBlocked scope. Any thread; it changes the calling thread's mask only.

#include <signal.h>

namespace Platform
{
    // The set named above.
    const sigset_t& HostSignals();

    // Blocks HostSignals() on the calling thread for the scope; restores the mask it found.
    class HostSignalsBlocked
    {
    public:
        HostSignalsBlocked();
        ~HostSignalsBlocked();
        HostSignalsBlocked(const HostSignalsBlocked&) = delete;
        HostSignalsBlocked& operator=(const HostSignalsBlocked&) = delete;

    private:
        sigset_t m_previous;
    };
}
