#include "Utils/OwnFiles.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "Platform/StreamSlots.h"

namespace fs = boost::filesystem;

namespace Utils
{
    namespace
    {
        const mode_t c_ownFolderMode = S_IRWXU;
        const mode_t c_ownFileMode = S_IRUSR | S_IWUSR;

        std::string SystemText(int error)
        {
            return std::strerror(error);
        }

        std::string ModeText(mode_t mode)
        {
            return fmt::format("{:04o}", static_cast<unsigned>(mode & 07777));
        }

        // Empty when the folder's status makes it fit for own files.
        std::string StatusProblem(const struct stat& st)
        {
            if (!S_ISDIR(st.st_mode))
                return "not a folder";
            const uid_t self = ::geteuid();
            if (st.st_uid != self && st.st_uid != 0)
                return fmt::format("owned by user {}, neither this user ({}) nor root", st.st_uid, self);
            if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0)
                return "others may write in it and it is not sticky (mode " + ModeText(st.st_mode) + ")";
            if (st.st_uid == self && self != 0 && (st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
                return "its owner may not enter and write in it (mode " + ModeText(st.st_mode) + ")";
            return "";
        }

        // One folder made with mode 0700: EEXIST when something is there already. The umask may
        // have taken the owner's bits off (under 0777 the folder cannot even be opened to set
        // them through a descriptor): set by its name. Only a writer of the parent could swap in
        // a link meanwhile, and the change can then only narrow what the link names to its owner.
        int MakeOne(const fs::path& folder)
        {
            if (::mkdir(folder.c_str(), c_ownFolderMode) != 0)
                return errno;
            return ::chmod(folder.c_str(), c_ownFolderMode) == 0 ? 0 : errno;
        }
    }

    int MakeOwnFolders(const fs::path& folder, std::string& why)
    {
        if (folder.empty())
        {
            why = "no folder given";
            return EINVAL;
        }
        std::vector<fs::path> missing;
        struct stat st{};
        fs::path p = folder;
        for (; !p.empty() && ::stat(p.c_str(), &st) != 0; p = p.parent_path())
        {
            const int error = errno;
            if (error != ENOENT)
            {
                why = "cannot look at " + p.string() + ": " + SystemText(error);
                return error;
            }
            missing.push_back(p);
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        {
            const int error = MakeOne(*it);
            if (error != 0 && error != EEXIST)
            {
                why = "cannot make " + it->string() + ": " + SystemText(error);
                return error;
            }
        }
        if (::stat(folder.c_str(), &st) != 0)
        {
            const int error = errno;
            why = "cannot look at " + folder.string() + ": " + SystemText(error);
            return error;
        }
        if (!S_ISDIR(st.st_mode))
        {
            why = folder.string() + " is no folder";
            return ENOTDIR;
        }
        return 0;
    }

    std::string OwnFolderProblem(const fs::path& folder)
    {
        struct stat st{};
        if (::stat(folder.c_str(), &st) != 0)
            return "cannot look at it: " + SystemText(errno);
        return StatusProblem(st);
    }

    OwnFileResult CreateOwnFile(int folderFd, const std::string& name, int* fd, std::string& why)
    {
        // Exclusive: whatever is under the name (a FIFO too) fails the open at once.
        const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        *fd = Platform::AboveStandardStreams(::openat(folderFd, name.c_str(), flags, c_ownFileMode));
        if (*fd < 0)
        {
            const int error = errno;
            why = name + ": " + SystemText(error);
            return error == EEXIST ? OwnFileResult::Taken : OwnFileResult::Failed;
        }
        // The umask may have taken bits off the owner's; nothing else may be added.
        if (::fchmod(*fd, c_ownFileMode) != 0)
        {
            why = name + ": " + SystemText(errno);
            ::close(*fd);
            *fd = -1;
            return OwnFileResult::Failed;
        }
        return OwnFileResult::Created;
    }

    bool RemoveOwnFile(int folderFd, const std::string& name)
    {
        struct stat st{};
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
            return false;
        return ::unlinkat(folderFd, name.c_str(), 0) == 0;
    }
}
