/*
 * Loops over raw write and read, so that a short transfer or an interrupting signal does not end
 * the job early; false leaves the reason in errno.
 */
#include "Platform/DescriptorIo.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

bool Platform::WriteEvery(int fd, const void* data, std::size_t size)
{
    const char* next = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = ::write(fd, next, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write that returns 0 sets no errno, so the caller gets EIO as the reason.
            if (n == 0)
                errno = EIO;
            return false;
        }
        next += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Platform::ReadUpTo(int fd, std::size_t limit, std::string& text)
{
    char buffer[4096];
    std::size_t taken = 0;
    while (taken < limit)
    {
        // Never asks past the limit: with 5000 and a full first read, 4096 bytes and then at most
        // 904.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - taken));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(n));
        taken += static_cast<std::size_t>(n);
    }
    return true;
}
