#include "Platform/StreamSlots.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr int c_firstFree = 3;  // the first number above the standard streams

    bool IsFree(int fd)
    {
        return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    }
}

int Platform::AboveStandardStreams(int fd)
{
    if (fd < 0 || fd >= c_firstFree)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, c_firstFree);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

Platform::StandardSlotsHeld::StandardSlotsHeld()
{
    if (!IsFree(0) && !IsFree(1) && !IsFree(2))
        return;  // the usual case: nothing to hold
    // Each open takes the lowest free number: the free ones among 0-2 first, then one above.
    for (int& held : m_held)
    {
        const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return;
        if (fd >= c_firstFree)
        {
            ::close(fd);
            return;
        }
        held = fd;
        struct stat st;
        if (::fstat(fd, &st) == 0)
        {
            m_device = st.st_dev;
            m_inode = st.st_ino;
        }
    }
}

Platform::StandardSlotsHeld::~StandardSlotsHeld()
{
    for (const int fd : m_held)
    {
        if (fd < 0)
            continue;
        // dup2 onto the number clears close-on-exec: a descriptor without it is the host's.
        struct stat st;
        const int flags = ::fcntl(fd, F_GETFD);
        const bool ours = flags >= 0 && (flags & FD_CLOEXEC) != 0 && ::fstat(fd, &st) == 0 &&
                          st.st_dev == m_device && st.st_ino == m_inode;
        if (ours)
            ::close(fd);
    }
}
