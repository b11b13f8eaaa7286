#pragma once
// For tests of code that starts programs: blocks SIGCHLD on the calling thread for the object's
// scope (as a host that takes its signals with sigwait or a signalfd does), takes the SIGCHLDs
// already pending then (so a test sees only those that come for what it runs), and keeps SIGPIPE's
// and SIGCHLD's dispositions as they were, so the test can tell whether what it ran changed them.
// Header only; the thread that made it.

#include <csignal>
#include <ctime>

#include <pthread.h>

namespace TestSupport
{
    // Takes a SIGCHLD that is pending for the calling thread or the process; whether there was one.
    inline bool TakePendingSigChld()
    {
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        const timespec now{0, 0};
        return ::sigtimedwait(&chld, nullptr, &now) == SIGCHLD;
    }

    class SigChldBlocked
    {
    public:
        SigChldBlocked()
        {
            sigset_t chld;
            sigemptyset(&chld);
            sigaddset(&chld, SIGCHLD);
            pthread_sigmask(SIG_BLOCK, &chld, &m_previous);
            while (TakePendingSigChld())
            {
            }
            sigaction(SIGPIPE, nullptr, &m_pipe);
            sigaction(SIGCHLD, nullptr, &m_chld);
        }
        ~SigChldBlocked() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
        SigChldBlocked(const SigChldBlocked&) = delete;
        SigChldBlocked& operator=(const SigChldBlocked&) = delete;

        bool PipeAsBefore() const { return AsBefore(SIGPIPE, m_pipe); }
        bool ChldAsBefore() const { return AsBefore(SIGCHLD, m_chld); }

    private:
        static bool AsBefore(int signal, const struct sigaction& before)
        {
            struct sigaction now = {};
            sigaction(signal, nullptr, &now);
            return now.sa_handler == before.sa_handler && now.sa_flags == before.sa_flags;
        }

        sigset_t m_previous;
        struct sigaction m_pipe = {};
        struct sigaction m_chld = {};
    };
}
