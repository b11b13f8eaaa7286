#pragma once
// A folder tree walked and changed without following symbolic links, for the file cleaning.
// The root folder is opened once (a link given as the root is followed: it is the folder the
// caller named); below it every folder is entered relative to its parent's descriptor with
// O_NOFOLLOW, so neither a link met in the tree nor a folder swapped for a link after the listing
// leads out of it. Files are reached again by their steps from the root for their status and
// their deletion. One thread uses an instance.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/optional/optional.hpp>

namespace AppUtils
{
    namespace detail
    {
        class FolderTree
        {
        public:
            // A regular file below the root: the names from the root down to it.
            struct File
            {
                std::vector<std::string> m_steps;
                std::time_t m_modified = 0;  // last modification, whole seconds
            };

            struct Status
            {
                std::uintmax_t m_size = 0;
            };

            // Takes a file (full path, its name); false leaves it out.
            using Filter = std::function<bool (const boost::filesystem::path& path, const std::string& name)>;

            explicit FolderTree(const boost::filesystem::path& root);
            ~FolderTree();
            FolderTree(const FolderTree&) = delete;
            FolderTree& operator=(const FolderTree&) = delete;

            // The root could be opened as a folder.
            bool IsOpen() const { return m_rootFd >= 0; }

            // The regular files of the whole tree that the filter takes, each folder in the order
            // of its listing, a sub-folder's files where its entry is met. Links and other kinds
            // are passed over; a folder that cannot be opened gives nothing. A listing that fails
            // while it is read raises boost::filesystem::filesystem_error.
            std::vector<File> Collect(const Filter& filter) const;

            // The file's status, none when it is gone or no longer a regular file.
            boost::optional<Status> Stat(const File& file) const;
            // Deletes the file itself (never what a link points to).
            bool Remove(const File& file) const;
            boost::filesystem::path FullPath(const File& file) const;

        private:
            void CollectFolder(int folderFd, std::vector<std::string>& steps, const Filter& filter,
                               std::vector<File>& out) const;
            // The descriptor of the file's folder (-1 when a step is gone or is no folder); the
            // caller closes it unless it is the root's.
            int OpenParent(const File& file) const;

            boost::filesystem::path m_root;
            int m_rootFd = -1;
        };
    }
}
