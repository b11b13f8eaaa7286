#include "Platform/FileReplace.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/CloseOnExecFile.h"
#include "Platform/DescriptorIo.h"
#include "Platform/FileSizeSignal.h"
#include "Platform/StreamSlots.h"

namespace
{
    const int c_nameAttempts = 100;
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

    // The path's folder and last step as written (no link read): "a/b" is "a" and "b", "b" is "."
    // and "b", "/b" is "/" and "b".
    void Split(const std::string& path, std::string& folder, std::string& name)
    {
        const std::size_t slash = path.rfind('/');
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        name = slash == std::string::npos ? path : path.substr(slash + 1);
    }

    int CloseChecked(int& fd)
    {
        const int result = ::close(std::exchange(fd, -1));
        return result == 0 || errno == EINTR ? 0 : -1;
    }

    void CloseQuietly(int& fd)
    {
        if (fd < 0)
            return;
        const int saved = errno;
        ::close(std::exchange(fd, -1));
        errno = saved;
    }

    // The folder refuses a new file or a rename in it, though the file itself may be written.
    bool FolderRefuses(int error)
    {
        return error == EACCES || error == EPERM || error == EROFS || error == EBUSY || error == EXDEV;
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
    const bool opened = m_path.empty() ? OpenFolderForm() && ClaimTarget() && OpenTemporary(false) : OpenPath();
    if (!opened)
        Abandon();
    return opened;
}

// The path form: the kernel's open decides where the file is and whether it may be written.
bool Platform::FileReplace::OpenPath()
{
    m_way = Way::Beside;
    m_exists = false;
    m_vacant = false;
    // Created exclusively first, which never follows a link: only then is the file known to be
    // this open's own, at the name. Otherwise the open the writer would make decides.
    m_targetFd = OpenCloseOnExec(m_path, O_WRONLY | O_NOCTTY | O_CREAT | O_EXCL, 0666);
    m_made = m_targetFd >= 0;
    if (!m_made)
        m_targetFd = OpenCloseOnExec(m_path, O_WRONLY | O_NOCTTY | O_CREAT, 0666);
    if (m_targetFd < 0)
        return false;
    struct stat st;
    if (::fstat(m_targetFd, &st) != 0)
    {
        m_made = false;  // cannot be told from another file at the name
        return false;
    }
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    if (!S_ISREG(st.st_mode))
    {
        m_way = Way::Through;  // a device, a pipe: nothing to cut
        m_fd = std::exchange(m_targetFd, -1);
        return true;
    }
    const bool folderKnown = OpenPathFolder();
    m_exists = !m_made;
    m_mode = st.st_mode & 07777;
    m_uid = st.st_uid;
    m_gid = st.st_gid;
    if (!folderKnown || !NameIsTarget())
    {
        m_way = Way::InPlace;  // reached through a link: its folder is not known
        return OpenMemoryCopy();
    }
    if (m_made)
    {
        // The open may make the file there: the name is left as it was, for the commit.
        if (::unlinkat(m_folderFd, m_name.c_str(), 0) != 0)
            return false;
        m_made = false;
        m_vacant = true;
        CloseQuietly(m_targetFd);
    }
    return OpenTemporary(true);
}

bool Platform::FileReplace::OpenPathFolder()
{
    if (m_ownFolder)
        ::close(m_folderFd);
    m_ownFolder = false;
    m_folderFd = -1;
    std::string folder;
    Split(m_path, folder, m_name);
    if (m_name.empty())
        return false;
    // Read access lets the folder be synced; a folder the writer may only write and search is
    // worked in all the same.
    m_folderFd = OpenCloseOnExec(folder, O_RDONLY | O_DIRECTORY);
    m_folderSyncs = m_folderFd >= 0;
    if (m_folderFd < 0)
        m_folderFd = OpenCloseOnExec(folder, O_PATH | O_DIRECTORY);
    m_ownFolder = m_folderFd >= 0;
    return m_ownFolder;
}

// The path's own name (not followed) is the file the open reached.
bool Platform::FileReplace::NameIsTarget() const
{
    struct stat st;
    return ::fstatat(m_folderFd, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           static_cast<unsigned long long>(st.st_dev) == m_dev && static_cast<unsigned long long>(st.st_ino) == m_ino;
}

bool Platform::FileReplace::OpenFolderForm()
{
    if (m_folderFd < 0 || m_name.empty() || m_name.find('/') != std::string::npos)
    {
        errno = EINVAL;
        return false;
    }
    m_way = Way::Beside;
    m_folderSyncs = true;
    return true;
}

bool Platform::FileReplace::ClaimTarget()
{
    struct stat st;
    m_exists = false;
    if (::fstatat(m_folderFd, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode))
        return true;  // replaced by the new file
    // As an open for writing decides it: the effective user, its groups and privileges.
    if (::faccessat(m_folderFd, m_name.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    m_exists = true;
    m_mode = st.st_mode & 07777;
    m_uid = st.st_uid;
    m_gid = st.st_gid;
    return true;
}

bool Platform::FileReplace::OpenTemporary(bool inPlaceWhenRefused)
{
    // Owner-only until it has the old file's bits; a new file gets 0666 less the umask.
    const unsigned createMode = m_exists ? 0600 : 0666;
    for (int attempt = 0; attempt < c_nameAttempts && m_fd < 0; ++attempt)
    {
        const std::string temporary = TemporaryName();
        m_fd = OpenAtCloseOnExec(m_folderFd, temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, createMode);
        if (m_fd >= 0)
            m_temporary = temporary;
        else if (inPlaceWhenRefused && FolderRefuses(errno))
        {
            m_way = Way::InPlace;  // a file the writer may write, in a folder it may not
            return OpenMemoryCopy();
        }
        else if (errno != EEXIST)
            return false;
    }
    if (m_fd < 0)
        return false;
    return !m_exists || KeepOwnerAndMode();
}

// The copy that Commit writes into the target in place: an anonymous file in memory.
bool Platform::FileReplace::OpenMemoryCopy()
{
    int fd = -1;
    {
        const StandardSlotsHeld held;
        fd = ::memfd_create("bv-replace", MFD_CLOEXEC);
    }
    m_fd = AboveStandardStreams(fd);
    return m_fd >= 0;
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
    // The path form's name holds the file its open reached, unless that open made it.
    if (!replace && !m_path.empty() && !m_vacant)
    {
        errno = EEXIST;
        Abandon();
        return false;
    }
    bool done = false;
    if (m_way == Way::Through)
        done = CloseChecked(m_fd) == 0;
    else if (m_way == Way::InPlace)
        done = CopyIntoTarget();
    else if (::fsync(m_fd) == 0 && CloseChecked(m_fd) == 0)
        done = replace ? RenameOver() : RenameAsNew();
    if (!done)
    {
        Abandon();
        return false;
    }
    // Renamed: the temporary is the target now. Copied in place: it goes with the descriptors.
    const bool renamed = m_way == Way::Beside;
    if (renamed)
        m_temporary.clear();
    m_made = false;
    Abandon();
    if (renamed && m_folderSyncs)
    {
        const int saved = errno;
        ::fsync(m_folderFd);
        errno = saved;
    }
    return true;
}

bool Platform::FileReplace::RenameOver()
{
    // The path form: while the name still names the file open reached (or nothing, where the
    // open made it).
    const bool sameName = m_path.empty() || m_vacant || NameIsTarget();
    if (sameName && ::renameat(m_folderFd, m_temporary.c_str(), m_folderFd, m_name.c_str()) == 0)
        return true;
    if (m_vacant)
        return false;
    if (m_path.empty())
    {
        struct stat folder;
        if ((errno != EPERM && errno != EACCES) || !m_exists || ::fstat(m_folderFd, &folder) != 0 ||
            (folder.st_mode & S_ISVTX) == 0)
            return false;
        // The sticky folder's rule, not the file's: written in place, as an open would.
        m_targetFd = OpenAtCloseOnExec(m_folderFd, m_name, O_WRONLY | O_NOFOLLOW);
        if (m_targetFd < 0)
            return false;
    }
    else if (sameName && !FolderRefuses(errno))
        return false;
    // The file open reached, in place: the temporary's bytes copied into it.
    m_way = Way::InPlace;
    m_fd = OpenAtCloseOnExec(m_folderFd, m_temporary, O_RDONLY | O_NOFOLLOW);
    return m_fd >= 0 && CopyIntoTarget();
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

// The copy's bytes (m_fd) into the target (m_targetFd) from its start, cut to their length and
// synced; every step checked.
bool Platform::FileReplace::CopyIntoTarget()
{
    FileSizeSignalHeld held;
    bool ok = ::lseek(m_fd, 0, SEEK_SET) == 0 && ::lseek(m_targetFd, 0, SEEK_SET) == 0;
    std::string chunk;
    off_t size = 0;
    while (ok)
    {
        chunk.clear();
        ok = ReadUpTo(m_fd, c_copyChunk, chunk) && WriteEvery(m_targetFd, chunk.data(), chunk.size());
        size += static_cast<off_t>(chunk.size());
        if (chunk.size() < c_copyChunk)
            break;
    }
    ok = ok && ::ftruncate(m_targetFd, size) == 0 && ::fsync(m_targetFd) == 0;
    if (!ok)
    {
        held.WriteFailed();
        return false;
    }
    return CloseChecked(m_targetFd) == 0;
}

void Platform::FileReplace::Abandon()
{
    const int saved = errno;
    CloseQuietly(m_fd);
    if (!m_temporary.empty())
        ::unlinkat(m_folderFd, m_temporary.c_str(), 0);
    m_temporary.clear();
    if (m_made)
        RemoveOwnMade();
    m_made = false;
    CloseQuietly(m_targetFd);
    errno = saved;
}

// The file this object's open made, removed while the name still names it.
void Platform::FileReplace::RemoveOwnMade()
{
    if (m_folderFd >= 0 && NameIsTarget())
        ::unlinkat(m_folderFd, m_name.c_str(), 0);
}
