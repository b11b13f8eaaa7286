#include "Platform/StreamSlots.h"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/PosixImpl/ChildSteps.h"

namespace
{
    constexpr int c_standardStreams = 3;  // 0-2; the first number above them

    bool IsFreeSlot(int fd)
    {
        return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    }

    bool AnyFreeSlot()
    {
        return IsFreeSlot(0) || IsFreeSlot(1) || IsFreeSlot(2);
    }

    // The process-wide hold: the numbers among 0-2 that hold our null device while any holder
    // lives. Constant-initialised and trivially destroyed, so a holder works at any moment of the
    // process's life.
    struct SlotHold
    {
        std::mutex mutex;
        int holders = 0;
        bool held[c_standardStreams] = {false, false, false};
        unsigned long device = 0;  // the null device's numbers, to know our own again
        unsigned long inode = 0;

        // Puts the null device on every free number among 0-2 (each open takes the lowest free
        // number: the free ones among 0-2 first, then one above).
        void TakeFree()
        {
            for (int i = 0; i < c_standardStreams && AnyFreeSlot(); ++i)
            {
                const int opened = ::open("/dev/null", O_RDWR | O_CLOEXEC);
                if (opened < 0)
                    return;
                if (opened >= c_standardStreams)
                {
                    ::close(opened);  // the host took the free one meanwhile
                    return;
                }
                held[opened] = true;
                struct stat st;
                if (::fstat(opened, &st) == 0)
                {
                    device = st.st_dev;
                    inode = st.st_ino;
                }
            }
        }

        // Frees the held numbers that still hold our null device: dup2 onto a number clears
        // close-on-exec, so a descriptor without it is the host's.
        void FreeHeld()
        {
            for (int fd = 0; fd < c_standardStreams; ++fd)
            {
                if (!held[fd])
                    continue;
                held[fd] = false;
                struct stat st;
                const int flags = ::fcntl(fd, F_GETFD);
                const bool ours = flags >= 0 && (flags & FD_CLOEXEC) != 0 && ::fstat(fd, &st) == 0 &&
                                  st.st_dev == device && st.st_ino == inode;
                if (ours)
                    ::close(fd);
            }
        }
    };

    SlotHold g_slotHold;
}

int Platform::AboveStandardStreams(int fd)
{
    return ChildSteps::AboveStreams(fd);
}

Platform::StandardSlotsHeld::StandardSlotsHeld()
{
    std::lock_guard<std::mutex> lock(g_slotHold.mutex);
    ++g_slotHold.holders;
    g_slotHold.TakeFree();
}

Platform::StandardSlotsHeld::~StandardSlotsHeld()
{
    std::lock_guard<std::mutex> lock(g_slotHold.mutex);
    if (--g_slotHold.holders == 0)
        g_slotHold.FreeHeld();
}
