/*
 * Creates folders and files below one root, working from open folder descriptors rather than full
 * paths. OpenSteps descends from the root one step at a time and refuses links; ParentOf uses it
 * to reach a file's folder and keeps that descriptor for the next file. CreateFile opens a
 * temporary file there, and NewFile writes, syncs and renames it. A NewFile borrows the cached
 * descriptor, so it must be finished before ParentOf moves to another folder.
 */
#include "Utils/UnzipTarget.h"

#include <cerrno>
#include <random>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include "Platform/DescriptorIo.h"
#include "Platform/FileSizeSignal.h"
#include "Platform/StreamSlots.h"

namespace Utils
{
    namespace
    {
        const int c_openDir = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int c_tempAttempts = 100;

        // Steps of a relative path without empty and "." steps.
        QStringList Steps(const QString& relPath)
        {
            // "a//./b/" gives "a" and "b"; a ".." step is kept, as refusing it is the caller's
            // part.
            QStringList steps = relPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            steps.removeAll(QStringLiteral("."));
            return steps;
        }

        QByteArray TempName()
        {
            // One generator per thread, so no lock is needed; a name already taken is met by
            // NewFile's retry.
            static thread_local std::mt19937 gen{std::random_device{}()};
            return ".unzip-" + QByteArray::number(static_cast<qulonglong>(gen()), 36) + ".part";
        }

        void CloseFd(int& fd)
        {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }

        // Renames 'from' onto 'to' in one folder unless 'to' exists; errno EEXIST when it does.
        // File systems without the no-replace rename get a hard link and the removal of 'from'.
        bool RenameNoReplace(int dirFd, const char* from, const char* to)
        {
            if (::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0)
                return true;
            // These errors can mean that the flag is not supported. Any other, EEXIST included, is
            // the real result and stays in errno for Commit.
            if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
                return false;
            // linkat also fails with EEXIST when the name is taken, so the fallback keeps the
            // no-replace rule.
            if (::linkat(dirFd, from, dirFd, to, 0) != 0)
                return false;
            ::unlinkat(dirFd, from, 0);
            return true;
        }
    }

    UnzipTarget::UnzipTarget(const QString& root) : m_root(root) {}

    UnzipTarget::~UnzipTarget()
    {
        if (m_lastDirFd != m_rootFd)
            CloseFd(m_lastDirFd);
        CloseFd(m_rootFd);
    }

    int UnzipTarget::OpenRoot()
    {
        if (m_rootFd >= 0)
            return m_rootFd;
        const QString root = m_root.isEmpty() ? QStringLiteral(".") : m_root;
        QDir().mkpath(root);
        const Platform::StandardSlotsHeld held;  // off 0-2, should the host have closed some
        // No O_NOFOLLOW here, unlike for the steps below it: the root itself may be a link.
        m_rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return m_rootFd;
    }

    int UnzipTarget::OpenSteps(const QStringList& steps, bool create)
    {
        const int root = OpenRoot();
        if (root < 0)
            return -1;
        const Platform::StandardSlotsHeld held;  // off 0-2, should the host have closed some
        // A duplicate, so the loop can close each folder it leaves without closing m_rootFd. With
        // no steps the duplicate itself is returned; the caller owns the result.
        int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 3);
        for (const QString& step : steps)
        {
            if (fd < 0)
                return -1;
            const QByteArray name = QFile::encodeName(step);
            int next = ::openat(fd, name.constData(), c_openDir);
            if (next < 0 && errno == ENOENT && create)
            {
                // EEXIST means the folder appeared after the first open; the second open still
                // refuses a link or a plain file.
                if (::mkdirat(fd, name.constData(), 0777) == 0 || errno == EEXIST)
                    next = ::openat(fd, name.constData(), c_openDir);
            }
            ::close(fd);
            fd = next;
        }
        return fd;
    }

    bool UnzipTarget::MakeFolder(const QString& relPath)
    {
        int fd = OpenSteps(Steps(relPath), true);
        const bool ok = fd >= 0;
        CloseFd(fd);
        return ok;
    }

    int UnzipTarget::ParentOf(const QString& relPath, QByteArray& name)
    {
        QStringList steps = Steps(relPath);
        if (steps.isEmpty())
            return -1;
        name = QFile::encodeName(steps.takeLast());
        const QString dir = steps.join(QLatin1Char('/'));
        // After "a/b/x", "a/b/y" reuses the descriptor and "a/z" does not. The descriptor is
        // tested too, because a file directly in the root has the empty path that m_lastDir starts
        // with.
        if (m_lastDirFd >= 0 && dir == m_lastDir)
            return m_lastDirFd;

        const int fd = OpenSteps(steps, true);
        if (fd < 0)
            return -1;
        // The old folder is dropped only once the new one is open, so a failure leaves path and
        // descriptor matching.
        if (m_lastDirFd != m_rootFd)
            CloseFd(m_lastDirFd);
        m_lastDir = dir;
        m_lastDirFd = fd;
        return fd;
    }

    bool UnzipTarget::Exists(const QString& relPath)
    {
        QByteArray name;
        const int dirFd = ParentOf(relPath, name);
        struct stat st;
        return dirFd >= 0 && ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    bool UnzipTarget::FreeBytes(std::uint64_t& bytes)
    {
        const int root = OpenRoot();
        struct statvfs st;
        if (root < 0 || ::fstatvfs(root, &st) != 0)
            return false;
        // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 give 4096000.
        bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
        return true;
    }

    UnzipTarget::NewFile* UnzipTarget::CreateFile(const QString& relPath)
    {
        QByteArray name;
        const int dirFd = ParentOf(relPath, name);
        if (dirFd < 0)
            return nullptr;
        NewFile* file = new NewFile(dirFd, name);
        if (file->m_fd >= 0)
            return file;
        delete file;
        return nullptr;
    }

    // ---- NewFile ------------------------------------------------------------------------------

    UnzipTarget::NewFile::NewFile(int dirFd, const QByteArray& name) : m_dirFd(dirFd), m_name(name)
    {
        const Platform::StandardSlotsHeld held;  // off 0-2, should the host have closed some
        for (int attempt = 0; attempt < c_tempAttempts && m_fd < 0; ++attempt)
        {
            m_tempName = TempName();
            // O_EXCL fails on a name that exists, a link included, so nothing already there is
            // opened or cut short.
            m_fd = ::openat(m_dirFd, m_tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0666);
            if (m_fd < 0 && errno != EEXIST)
                return;
        }
    }

    UnzipTarget::NewFile::~NewFile()
    {
        CloseFd(m_fd);
        if (!m_committed)
            ::unlinkat(m_dirFd, m_tempName.constData(), 0);
    }

    bool UnzipTarget::NewFile::Write(const void* data, std::size_t size)
    {
        return Platform::WriteFileEvery(m_fd, data, size);
    }

    UnzipTarget::NewFile::CommitResult UnzipTarget::NewFile::Commit(bool replace)
    {
        const int fd = m_fd;
        // Given up before the close, so the destructor does not close the same number again.
        m_fd = -1;
        const bool synced = ::fsync(fd) == 0;  // on the disk before its name replaces the old file
        // close stands first in the condition so that it runs even when the sync failed.
        if (::close(fd) != 0 || !synced)
            return CommitResult::Failed;
        const bool renamed = replace
            ? ::renameat(m_dirFd, m_tempName.constData(), m_dirFd, m_name.constData()) == 0
            : RenameNoReplace(m_dirFd, m_tempName.constData(), m_name.constData());
        if (!renamed)
            return !replace && errno == EEXIST ? CommitResult::Exists : CommitResult::Failed;
        m_committed = true;
        return CommitResult::Done;
    }
}
