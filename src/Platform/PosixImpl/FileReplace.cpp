#include "Platform/FileReplace.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/CloseOnExecFile.h"
#include "Platform/DescriptorIo.h"
#include "Platform/FileSizeSignal.h"

namespace
{
    const int c_nameAttempts = 100;
    const int c_linkHops = 40;  // as the system's own limit for one path (ELOOP past it)
    const std::size_t c_copyChunk = 64 * 1024;

    std::atomic<unsigned long long> g_replaceCount{0};

    // ".bv" and 13 base-36 digits at most, ".tmp": short whatever the target's name is.
    std::string TemporaryName()
    {
        unsigned long long value = 0;
        if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
            value = static_cast<unsigned long long>(::getpid()) << 32 ^ static_cast<unsigned long long>(std::time(nullptr));
        value ^= g_replaceCount++ * 0x9E3779B97F4A7C15ull;
        std::string digits;
        do
        {
            digits.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
            value /= 36;
        } while (value != 0);
        return ".bv" + digits + ".tmp";
    }

    std::string FolderOf(const std::string& path)
    {
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    }

    // The path where its links lead, as open follows them: the last path met that is no link (or
    // not there at all); empty with errno (ELOOP, or what reading a link said).
    std::string FollowLinks(std::string path)
    {
        for (int hop = 0; hop <= c_linkHops; ++hop)
        {
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
                return path;  // what is not there yet, or cannot be looked at, is told by the open
            std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            const ssize_t size = ::readlink(path.c_str(), &target[0], target.size());
            if (size < 0)
                return std::string();
            if (static_cast<std::size_t>(size) >= target.size())
                continue;  // the link changed meanwhile: read it again
            target.resize(static_cast<std::size_t>(size));
            path = !target.empty() && target[0] == '/' ? target : FolderOf(path) + "/" + target;
        }
        errno = ELOOP;
        return std::string();
    }

    int CloseChecked(int& fd)
    {
        const int result = ::close(std::exchange(fd, -1));
        return result == 0 || errno == EINTR ? 0 : -1;
    }
}

Platform::FileReplace::FileReplace(std::string path) : m_path(std::move(path))
{
}

Platform::FileReplace::FileReplace(int folderFd, std::string name) : m_folderFd(folderFd), m_name(std::move(name))
{
}

Platform::FileReplace::~FileReplace()
{
    Abandon();
    if (m_ownFolder && m_folderFd >= 0)
        ::close(m_folderFd);
}

bool Platform::FileReplace::Open()
{
    if (m_fd >= 0)
    {
        errno = EBUSY;
        return false;
    }
    if (!OpenFolder() || !ClaimTarget())
        return false;
    if (m_fd >= 0)
        return true;  // no regular file: written in place
    return OpenTemporary();
}

bool Platform::FileReplace::OpenFolder()
{
    if (m_path.empty())
    {
        if (m_folderFd < 0 || m_name.empty() || m_name.find('/') != std::string::npos)
        {
            errno = EINVAL;
            return false;
        }
        m_folderSyncs = true;
        return true;
    }
    if (m_ownFolder)
        return true;
    const std::string target = FollowLinks(m_path);
    if (target.empty())
        return false;
    const std::size_t slash = target.rfind('/');
    m_name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (m_name.empty())
    {
        errno = EISDIR;
        return false;
    }
    const std::string folder = FolderOf(target);
    // Read access lets the folder be synced; a folder the writer may only write and search is
    // worked in all the same.
    m_folderFd = OpenCloseOnExec(folder, O_RDONLY | O_DIRECTORY);
    m_folderSyncs = m_folderFd >= 0;
    if (m_folderFd < 0 && errno == EACCES)
        m_folderFd = OpenCloseOnExec(folder, O_PATH | O_DIRECTORY);
    m_ownFolder = m_folderFd >= 0;
    return m_ownFolder;
}

bool Platform::FileReplace::ClaimTarget()
{
    struct stat st;
    m_exists = false;
    if (::fstatat(m_folderFd, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISREG(st.st_mode))
    {
        // As an open for writing decides it: the effective user, its groups and privileges.
        if (::faccessat(m_folderFd, m_name.c_str(), W_OK, AT_EACCESS) != 0)
            return false;
        m_exists = true;
        m_mode = st.st_mode & 07777;
        m_uid = st.st_uid;
        m_gid = st.st_gid;
        return true;
    }
    if (!m_path.empty() && !S_ISLNK(st.st_mode))
    {
        m_fd = OpenAtCloseOnExec(m_folderFd, m_name, O_WRONLY | O_TRUNC);
        return m_fd >= 0;
    }
    return true;  // replaced by the new file
}

bool Platform::FileReplace::OpenTemporary()
{
    // Owner-only until it has the old file's bits; a new file gets 0666 less the umask.
    const unsigned createMode = m_exists ? 0600 : 0666;
    for (int attempt = 0; attempt < c_nameAttempts && m_fd < 0; ++attempt)
    {
        const std::string temporary = TemporaryName();
        m_fd = OpenAtCloseOnExec(m_folderFd, temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, createMode);
        if (m_fd >= 0)
            m_temporary = temporary;
        else if (errno != EEXIST)
            return false;
    }
    if (m_fd < 0)
        return false;
    if (m_exists && !KeepOwnerAndMode())
    {
        Abandon();
        return false;
    }
    return true;
}

bool Platform::FileReplace::KeepOwnerAndMode()
{
    if (::fchmod(m_fd, static_cast<mode_t>(m_mode)) != 0)
        return false;
    const uid_t uid = static_cast<uid_t>(m_uid);
    const gid_t gid = static_cast<gid_t>(m_gid);
    if (uid == ::geteuid() && gid == ::getegid())
        return true;
    // Owner and group, else the group alone; what the writer may not give stays its own.
    if (::fchown(m_fd, uid, gid) != 0)
    {
        if (errno != EPERM)
            return false;
        if (::fchown(m_fd, static_cast<uid_t>(-1), gid) != 0 && errno != EPERM)
            return false;
    }
    // A change of owner takes the set-user and set-group bits off; given back where allowed.
    if ((m_mode & 06000) != 0)
        ::fchmod(m_fd, static_cast<mode_t>(m_mode));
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
    return Rename(true);
}

bool Platform::FileReplace::CommitAsNew()
{
    return Rename(false);
}

bool Platform::FileReplace::Rename(bool replace)
{
    if (m_fd < 0)
    {
        errno = EBADF;
        return false;
    }
    if (m_temporary.empty())
        return CloseChecked(m_fd) == 0;
    if (::fsync(m_fd) != 0 || CloseChecked(m_fd) != 0)
    {
        Abandon();
        return false;
    }
    const bool renamed = replace ? RenameOver() : RenameAsNew();
    if (!renamed)
    {
        Abandon();
        return false;
    }
    m_temporary.clear();
    if (m_folderSyncs)
    {
        const int saved = errno;
        ::fsync(m_folderFd);
        errno = saved;
    }
    return true;
}

bool Platform::FileReplace::RenameOver()
{
    if (::renameat(m_folderFd, m_temporary.c_str(), m_folderFd, m_name.c_str()) == 0)
        return true;
    struct stat folder;
    if ((errno != EPERM && errno != EACCES) || !m_exists || ::fstat(m_folderFd, &folder) != 0 ||
        (folder.st_mode & S_ISVTX) == 0)
        return false;
    // The sticky folder's rule, not the file's: written in place, as an open would.
    if (!CopyInPlace())
        return false;
    const int saved = errno;
    ::unlinkat(m_folderFd, m_temporary.c_str(), 0);
    errno = saved;
    return true;
}

bool Platform::FileReplace::RenameAsNew()
{
    if (::renameat2(m_folderFd, m_temporary.c_str(), m_folderFd, m_name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without the no-replace rename: a hard link is made only where nothing is.
    if (::linkat(m_folderFd, m_temporary.c_str(), m_folderFd, m_name.c_str(), 0) != 0)
        return false;
    ::unlinkat(m_folderFd, m_temporary.c_str(), 0);
    return true;
}

bool Platform::FileReplace::CopyInPlace()
{
    int source = OpenAtCloseOnExec(m_folderFd, m_temporary, O_RDONLY | O_NOFOLLOW);
    if (source < 0)
        return false;
    int target = OpenAtCloseOnExec(m_folderFd, m_name, O_WRONLY | O_NOFOLLOW);
    bool ok = target >= 0;
    std::string chunk;
    off_t size = 0;
    while (ok)
    {
        chunk.clear();
        ok = ReadUpTo(source, c_copyChunk, chunk) && WriteEvery(target, chunk.data(), chunk.size());
        size += static_cast<off_t>(chunk.size());
        if (chunk.size() < c_copyChunk)
            break;
    }
    ok = ok && ::ftruncate(target, size) == 0 && ::fsync(target) == 0;
    const int saved = errno;
    ::close(source);
    const bool closed = target < 0 || CloseChecked(target) == 0;
    if (!ok)
        errno = saved;
    return ok && closed;
}

void Platform::FileReplace::Abandon()
{
    const int saved = errno;
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_temporary.empty())
        ::unlinkat(m_folderFd, m_temporary.c_str(), 0);
    m_temporary.clear();
    errno = saved;
}
