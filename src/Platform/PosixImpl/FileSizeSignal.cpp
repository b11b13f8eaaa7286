#include "Platform/FileSizeSignal.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <pthread.h>

#include "Platform/DescriptorIo.h"

namespace
{
    const sigset_t& FileSizeSet()
    {
        static const sigset_t c_set = []() {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGXFSZ);
            return set;
        }();
        return c_set;
    }

    bool Pending()
    {
        sigset_t pending;
        return sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
    }
}

Platform::FileSizeSignalHeld::FileSizeSignalHeld()
{
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &FileSizeSet(), &previous) != 0)
        sigemptyset(&previous);
    m_wasBlocked = sigismember(&previous, SIGXFSZ) == 1;
    // With SIGXFSZ open, nothing of it can be pending for this thread: it would have been delivered.
    m_pendingBefore = m_wasBlocked && Pending();
}

Platform::FileSizeSignalHeld::~FileSizeSignalHeld()
{
    const int savedErrno = errno;  // what the write inside the scope left is the caller's answer
    // The kernel raises SIGXFSZ only with a write that fails (EFBIG): without one nothing is looked for.
    if (m_failed && !m_pendingBefore && Pending())
    {
        const timespec now{0, 0};
        while (sigtimedwait(&FileSizeSet(), nullptr, &now) < 0 && errno == EINTR)
        {
        }
    }
    if (!m_wasBlocked)
        pthread_sigmask(SIG_UNBLOCK, &FileSizeSet(), nullptr);  // the rest of the mask as the scope left it
    errno = savedErrno;
}

bool Platform::WriteFileEvery(int fd, const void* data, std::size_t size)
{
    FileSizeSignalHeld held;
    const bool written = WriteEvery(fd, data, size);
    if (!written)
        held.WriteFailed();
    return written;
}
