#include "Platform/FileReplace.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/CloseOnExecFile.h"
#include "Platform/DescriptorIo.h"
#include "Platform/FileSizeSignal.h"

namespace
{
    const int c_nameAttempts = 100;

    std::atomic<unsigned long> g_replaceCount{0};

    // The path, or where it leads when it is a symbolic link; empty with errno for a link that
    // leads nowhere.
    std::string ReplacedPath(const std::string& path)
    {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr)
            return std::string();
        std::string resolved(real);
        std::free(real);
        return resolved;
    }

    // fsync of the folder, so that the rename itself lasts; its failure changes nothing made.
    void SyncFolder(const std::string& folder)
    {
        const int saved = errno;
        const int fd = Platform::OpenCloseOnExec(folder, O_RDONLY | O_DIRECTORY);
        if (fd >= 0)
        {
            ::fsync(fd);
            ::close(fd);
        }
        errno = saved;
    }
}

Platform::FileReplace::FileReplace(std::string path) : m_path(std::move(path))
{
}

Platform::FileReplace::~FileReplace()
{
    Abandon();
}

bool Platform::FileReplace::Open()
{
    if (m_fd >= 0 || m_path.empty())
    {
        errno = m_path.empty() ? ENOENT : EBUSY;
        return false;
    }
    m_target = ReplacedPath(m_path);
    if (m_target.empty())
        return false;
    struct stat st;
    const bool exists = ::stat(m_target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return false;
    if (exists && !S_ISREG(st.st_mode))
    {
        m_fd = OpenCloseOnExec(m_target, O_WRONLY | O_TRUNC);
        return m_fd >= 0;
    }
    const std::size_t slash = m_target.rfind('/');
    m_folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_target.substr(0, slash);
    const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    if (name.empty())
    {
        errno = EISDIR;
        return false;
    }
    return OpenTemporary(name, exists, st.st_mode & 07777);
}

bool Platform::FileReplace::OpenTemporary(const std::string& name, bool exists, unsigned mode)
{
    // Owner-only until it has the old file's bits; a new file gets 0666 less the umask.
    const unsigned createMode = exists ? 0600 : 0666;
    const std::string stem = m_folder + "/." + name + "." + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < c_nameAttempts && m_fd < 0; ++attempt)
    {
        const std::string temporary = stem + std::to_string(g_replaceCount++) + ".tmp";
        m_fd = OpenCloseOnExec(temporary, O_WRONLY | O_CREAT | O_EXCL, createMode);
        if (m_fd >= 0)
            m_temporary = temporary;
        else if (errno != EEXIST)
            return false;
    }
    if (m_fd < 0)
        return false;
    if (exists && ::fchmod(m_fd, static_cast<mode_t>(mode)) != 0)
    {
        Abandon();
        return false;
    }
    return true;
}

bool Platform::FileReplace::Write(const void* data, std::size_t size)
{
    if (m_fd < 0)
    {
        errno = EBADF;
        return false;
    }
    return WriteFileEvery(m_fd, data, size);  // past the file-size limit: EFBIG, never SIGXFSZ
}

bool Platform::FileReplace::Commit()
{
    if (m_fd < 0)
    {
        errno = EBADF;
        return false;
    }
    if (m_temporary.empty())
        return ::close(std::exchange(m_fd, -1)) == 0;
    if (::fsync(m_fd) != 0 || ::close(std::exchange(m_fd, -1)) != 0 ||
        ::rename(m_temporary.c_str(), m_target.c_str()) != 0)
    {
        Abandon();
        return false;
    }
    m_temporary.clear();
    SyncFolder(m_folder);
    return true;
}

void Platform::FileReplace::Abandon()
{
    const int saved = errno;
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
    errno = saved;
}
