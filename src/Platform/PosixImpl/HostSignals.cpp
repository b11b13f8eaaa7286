/*
 * Names one set of signals and blocks it in the calling thread for the life of a scope object.
 */
#include "Platform/HostSignals.h"

#include <initializer_list>

#include <pthread.h>

namespace
{
    sigset_t MakeHostSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGPIPE, SIGXFSZ})
            sigaddset(&set, sig);
        return set;
    }
}

const sigset_t& Platform::HostSignals()
{
    static const sigset_t c_set = MakeHostSignals();
    return c_set;
}

Platform::HostSignalsBlocked::HostSignalsBlocked()
{
    pthread_sigmask(SIG_BLOCK, &HostSignals(), &m_previous);
}

Platform::HostSignalsBlocked::~HostSignalsBlocked()
{
    // Restores the whole saved mask, so a signal blocked before the scope stays blocked; nested
    // scopes must end in reverse order.
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}
