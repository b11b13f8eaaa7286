#include "Platform/CloseOnExecFile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "Platform/DescriptorIo.h"
#include "Platform/FileReplace.h"
#include "Platform/StreamSlots.h"

namespace
{
    // fopen's mode as open's flags; false for a mode fopen does not know.
    bool StreamFlags(const char* mode, int& flags)
    {
        switch (mode[0])
        {
        case 'r': flags = 0; break;
        case 'w': flags = O_CREAT | O_TRUNC; break;
        case 'a': flags = O_CREAT | O_APPEND; break;
        default: return false;
        }
        bool update = false;
        for (const char* c = mode + 1; *c != '\0'; ++c)
        {
            if (*c == '+')
                update = true;
            else if (*c == 'x')
                flags |= O_EXCL;
            else if (*c != 'b' && *c != 'e')
                return false;
        }
        flags |= update ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
        return true;
    }
}

int Platform::OpenCloseOnExec(const std::string& path, int flags, unsigned mode)
{
    return OpenAtCloseOnExec(AT_FDCWD, path, flags, mode);
}

int Platform::OpenAtCloseOnExec(int folderFd, const std::string& name, int flags, unsigned mode)
{
    int fd = -1;
    {
        // Opened while the free numbers among 0-2 are held: a host thread writing to a stream it
        // closed never writes into the file, not even for an instant.
        const StandardSlotsHeld held;
        while ((fd = ::openat(folderFd, name.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode))) < 0 &&
               errno == EINTR)
        {
        }
    }
    return AboveStandardStreams(fd);  // a number the hold could not take (out of descriptors)
}

FILE* Platform::OpenStreamCloseOnExec(const std::string& path, const char* mode)
{
    int flags = 0;
    if (mode == nullptr || !StreamFlags(mode, flags))
    {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = OpenCloseOnExec(path, flags);
    if (fd < 0)
        return nullptr;
    FILE* stream = ::fdopen(fd, mode);
    if (stream == nullptr)
    {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

std::optional<std::string> Platform::ReadFileBytes(const std::string& path, std::size_t limit)
{
    const int fd = OpenCloseOnExec(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    const bool read = ReadUpTo(fd, limit, text);
    ::close(fd);
    if (!read)
        return std::nullopt;
    return text;
}

bool Platform::WriteFileBytes(const std::string& path, const void* data, std::size_t size)
{
    FileReplace file(path);
    return file.Open() && file.Write(data, size) && file.Commit();
}
