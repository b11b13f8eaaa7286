#include "Utils/UnzipTarget.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include "Platform/StreamSlots.h"

namespace Utils
{
    namespace
    {
        const int c_openDir = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

        // Steps of a relative path without empty and "." steps.
        QStringList Steps(const QString& relPath)
        {
            QStringList steps = relPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            steps.removeAll(QStringLiteral("."));
            return steps;
        }

        void CloseFd(int& fd)
        {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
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
        m_rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return m_rootFd;
    }

    int UnzipTarget::OpenSteps(const QStringList& steps, bool create)
    {
        const int root = OpenRoot();
        if (root < 0)
            return -1;
        const Platform::StandardSlotsHeld held;  // off 0-2, should the host have closed some
        int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 3);
        for (const QString& step : steps)
        {
            if (fd < 0)
                return -1;
            const QByteArray name = QFile::encodeName(step);
            int next = ::openat(fd, name.constData(), c_openDir);
            if (next < 0 && errno == ENOENT && create)
            {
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
        if (m_lastDirFd >= 0 && dir == m_lastDir)
            return m_lastDirFd;

        const int fd = OpenSteps(steps, true);
        if (fd < 0)
            return -1;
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
        if (file->m_open)
            return file;
        delete file;
        return nullptr;
    }

    // ---- NewFile ------------------------------------------------------------------------------

    UnzipTarget::NewFile::NewFile(int dirFd, const QByteArray& name)
        : m_file(dirFd, std::string(name.constData(), static_cast<std::size_t>(name.size())))
    {
        m_open = m_file.Open();
    }

    bool UnzipTarget::NewFile::Write(const void* data, std::size_t size)
    {
        return m_file.Write(data, size);
    }

    UnzipTarget::NewFile::CommitResult UnzipTarget::NewFile::Commit(bool replace)
    {
        if (replace ? m_file.Commit() : m_file.CommitAsNew())
            return CommitResult::Done;
        return !replace && errno == EEXIST ? CommitResult::Exists : CommitResult::Failed;
    }
}
