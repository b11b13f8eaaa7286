/*
 * Walks a folder tree through POSIX descriptors and later reaches the files found again for their
 * status or deletion. Collect recurses from the root and keeps the names of the current path in
 * one shared vector, which each File copies. Stat and Remove follow those names down again with
 * OpenParent and act on the last one relative to its folder. The root's descriptor stays open as
 * long as the object; the others are closed as soon as their folder is done with.
 */
#include "AppUtils/FolderTree.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/exception.hpp>

namespace fs = boost::filesystem;

namespace AppUtils
{
    namespace detail
    {
        namespace
        {
            // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the
            // descriptor out of programs started by exec.
            const int c_folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

            // Closes a folder listing (and its descriptor) at the end of the scope.
            class Listing
            {
            public:
                // On success fdopendir takes over the descriptor and closedir closes it later. On
                // failure it still belongs to this object, so it is closed here; either way the
                // caller must not close it.
                explicit Listing(int fd) : m_dir(::fdopendir(fd))
                {
                    if (m_dir == nullptr)
                        ::close(fd);
                }
                ~Listing()
                {
                    if (m_dir != nullptr)
                        ::closedir(m_dir);
                }
                Listing(const Listing&) = delete;
                Listing& operator=(const Listing&) = delete;

                DIR* Get() const { return m_dir; }

            private:
                DIR* m_dir;
            };

            bool IsDots(const char* name)
            {
                return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
            }
        }

        // A failed open throws nothing and leaves -1, on which Collect gives an empty list, Stat
        // none and Remove false.
        FolderTree::FolderTree(const fs::path& root)
            : m_root(root), m_rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        {
        }

        FolderTree::~FolderTree()
        {
            if (m_rootFd >= 0)
                ::close(m_rootFd);
        }

        std::vector<FolderTree::File> FolderTree::Collect(const Filter& filter) const
        {
            std::vector<File> files;
            if (!IsOpen())
                return files;
            std::vector<std::string> steps;
            // The listing closes the descriptor it is given, so it gets a duplicate; m_rootFd must
            // stay open for Stat and Remove.
            const int fd = ::fcntl(m_rootFd, F_DUPFD_CLOEXEC, 0);
            if (fd >= 0)
                CollectFolder(fd, steps, filter, files);
            return files;
        }

        void FolderTree::CollectFolder(int folderFd, std::vector<std::string>& steps, const Filter& filter,
                                       std::vector<File>& out) const
        {
            const Listing listing(folderFd);
            if (listing.Get() == nullptr)
                return;
            for (;;)
            {
                // readdir returns null both at the end and on an error, and errno alone tells them
                // apart. It is cleared in each round because the calls below may have left a value
                // in it.
                errno = 0;
                const dirent* entry = ::readdir(listing.Get());
                if (entry == nullptr)
                {
                    if (errno != 0)
                        throw fs::filesystem_error("Folder listing failed", FullPath(File{steps, 0}),
                                                   boost::system::error_code(errno, boost::system::system_category()));
                    return;
                }
                // Following these two entries would lead the walk back into the same folder or up
                // to its parent.
                if (IsDots(entry->d_name))
                    continue;

                struct stat st;
                // The status is that of the entry itself, so a link is neither a folder nor a
                // regular file below and drops out. An entry that vanished after it was listed is
                // passed over.
                if (::fstatat(::dirfd(listing.Get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                // Each push is matched by the pop at the end of the round; a continue placed
                // between them would leave a wrong name in all later paths.
                steps.push_back(entry->d_name);
                if (S_ISDIR(st.st_mode))
                {
                    // The recursive call takes over this descriptor. Each level keeps its own
                    // listing open meanwhile, so the depth of the tree sets how many descriptors
                    // are in use at once.
                    const int sub = ::openat(::dirfd(listing.Get()), entry->d_name, c_folderFlags);
                    if (sub >= 0)
                        CollectFolder(sub, steps, filter, out);
                }
                else if (S_ISREG(st.st_mode))
                {
                    File file{steps, st.st_mtime};
                    if (filter(FullPath(file), entry->d_name))
                        out.push_back(std::move(file));
                }
                steps.pop_back();
            }
        }

        // For the steps "a", "b", "c.log" it opens "a" from the root and "b" from "a", closes "a"
        // and returns "b". For a file directly in the root the loop does not run and m_rootFd
        // itself comes back, which is why callers compare before closing.
        int FolderTree::OpenParent(const File& file) const
        {
            int fd = m_rootFd;
            for (std::size_t i = 0; i + 1 < file.m_steps.size() && fd >= 0; ++i)
            {
                const int next = ::openat(fd, file.m_steps[i].c_str(), c_folderFlags);
                // The previous folder is closed even when the next could not be opened, so a
                // result of -1 leaves nothing open.
                if (fd != m_rootFd)
                    ::close(fd);
                fd = next;
            }
            return fd;
        }

        boost::optional<FolderTree::Status> FolderTree::Stat(const File& file) const
        {
            if (!IsOpen() || file.m_steps.empty())
                return boost::none;
            const int parent = OpenParent(file);
            if (parent < 0)
                return boost::none;
            struct stat st;
            // The file type is read only after fstatat has succeeded, since st is not filled in
            // otherwise.
            const bool ok = ::fstatat(parent, file.m_steps.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISREG(st.st_mode);
            if (parent != m_rootFd)
                ::close(parent);
            if (!ok)
                return boost::none;
            return Status{static_cast<std::uintmax_t>(st.st_size)};
        }

        bool FolderTree::Remove(const File& file) const
        {
            if (!IsOpen() || file.m_steps.empty())
                return false;
            const int parent = OpenParent(file);
            if (parent < 0)
                return false;
            // The name is resolved in the folder just opened, so renaming a folder higher up after
            // that does not redirect the deletion.
            const bool removed = ::unlinkat(parent, file.m_steps.back().c_str(), 0) == 0;
            if (parent != m_rootFd)
                ::close(parent);
            return removed;
        }

        fs::path FolderTree::FullPath(const File& file) const
        {
            fs::path path = m_root;
            for (const std::string& step : file.m_steps)
                path /= step;
            return path;
        }
    }
}
