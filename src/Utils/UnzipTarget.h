#pragma once
// The folder an archive is extracted into, written so that nothing below it is reached through a
// symbolic link: sub-folders are opened (and made when missing) one step at a time without
// following links, and a file is written by the one replace rule of Platform/FileReplace.h (its
// folder form): a temporary file beside it, synced and renamed onto its name only when complete, so
// a link planted at the name is replaced, never followed, a failed file leaves nothing behind, and
// a regular file replaced must be one the writer may write (its mode, owner and group kept as that
// header says); without replacing, the rename refuses a name that is taken at that moment. The
// folder itself is given by the caller and is made with its parents on first use. Paths inside it are relative, "/"-separated, and hold no
// ".." step (the caller checks). One extraction, one thread.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <boost/noncopyable.hpp>

#include "Platform/FileReplace.h"

namespace Utils
{
    class UnzipTarget : boost::noncopyable
    {
    public:
        // "" is the current folder.
        explicit UnzipTarget(const QString& root);
        ~UnzipTarget();

        // The folder and its missing parents; true also when it exists.
        bool MakeFolder(const QString& relPath);

        // A file being written: a temporary file beside its target until Commit.
        class NewFile : boost::noncopyable
        {
        public:
            enum class CommitResult { Done, Exists, Failed };

            ~NewFile() = default;  // the temporary file goes unless committed

            // Every byte or false with errno (EFBIG past the file-size limit, never SIGXFSZ).
            bool Write(const void* data, std::size_t size);
            // Renames the complete file onto its name. With 'replace' whatever is there is
            // replaced; without it something at the name, also when it appeared after
            // Exists() was asked, is left as it is and the result is Exists.
            CommitResult Commit(bool replace);

        private:
            friend class UnzipTarget;
            NewFile(int dirFd, const QByteArray& name);

            Platform::FileReplace m_file;
            bool m_open = false;
        };

        // Something (of any kind, a link included) is at the path; false also when a folder on
        // the way cannot be reached.
        bool Exists(const QString& relPath);
        // The bytes an unprivileged writer may still put on the folder's file system (the
        // folder is made when missing); false when that cannot be told.
        bool FreeBytes(std::uint64_t& bytes);
        // A new file for the path, its folders made when missing; null when a folder on the way
        // cannot be reached or made, or the temporary file cannot be created. The file must be
        // done with before the target is asked about a path in another folder.
        NewFile* CreateFile(const QString& relPath);

    private:
        // The folder that holds the path's last step (made when missing), cached for the next
        // file; -1 on failure. 'name' gets the last step.
        int ParentOf(const QString& relPath, QByteArray& name);
        int OpenRoot();
        // Opens (creating when asked) the folders of 'steps' below the root; -1 on failure.
        int OpenSteps(const QStringList& steps, bool create);

        const QString m_root;
        int m_rootFd = -1;
        QString m_lastDir;  // relative path of the cached folder
        int m_lastDirFd = -1;
    };
}
