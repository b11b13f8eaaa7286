#pragma once
// For tests of code that starts programs: blocks SIGCHLD on the calling thread (as a host that
// takes its signals with sigwait or a signalfd does) and keeps SIGPIPE's and SIGCHLD's
// dispositions as they were then, so the test can tell whether what it ran changed them. Header
// only; the thread that made it (the block stays).

#include <csignal>

#include <pthread.h>

namespace TestSupport
{
    class SigChldBlocked
    {
    public:
        SigChldBlocked()
        {
            sigset_t chld;
            sigemptyset(&chld);
            sigaddset(&chld, SIGCHLD);
            pthread_sigmask(SIG_BLOCK, &chld, nullptr);
            sigaction(SIGPIPE, nullptr, &m_pipe);
            sigaction(SIGCHLD, nullptr, &m_chld);
        }

        bool PipeAsBefore() const { return AsBefore(SIGPIPE, m_pipe); }
        bool ChldAsBefore() const { return AsBefore(SIGCHLD, m_chld); }

    private:
        static bool AsBefore(int signal, const struct sigaction& before)
        {
            struct sigaction now = {};
            sigaction(signal, nullptr, &now);
            return now.sa_handler == before.sa_handler && now.sa_flags == before.sa_flags;
        }

        struct sigaction m_pipe = {};
        struct sigaction m_chld = {};
    };
}
