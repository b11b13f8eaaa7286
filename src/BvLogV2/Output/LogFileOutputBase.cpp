#include "BvLogV2/Output/LogFileOutputBase.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRoot.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformMessageBox.h"
#include "Platform/PlatformProcess.h"
#include "Platform/DetachedThread.h"
#include "Utils/ExeName.h"
#include "Utils/ExitGate.h"
#include "Utils/FileUtils.h"
#include "Utils/OwnFiles.h"

#include <fcntl.h>

namespace fs = boost::filesystem;

namespace BvLogV2
{
    namespace
    {
        // Wide: the alert's text needs none of Qt's text codecs, which the process's exit takes down.
        const wchar_t* const c_stopMessage = L"Logging will be stopped.";
        const wchar_t* const c_headerLowDisk = L"There is not enough disk space.";
        const wchar_t* const c_headerCantWrite = L"Cannot write to log.";
        const std::size_t c_lowDiskKib = 1024;

        using LowDiskFn = boost::function<bool (const fs::path&, std::size_t)>;

        std::mutex g_lowDiskMutex;
        LowDiskFn g_lowDiskFn;

        bool IsLowDisk(const fs::path& folder)
        {
            LowDiskFn fn;
            {
                std::lock_guard<std::mutex> lock(g_lowDiskMutex);
                fn = g_lowDiskFn;
            }
            return fn ? fn(folder, c_lowDiskKib) : Utils::IsLowDiskSpace(folder, c_lowDiskKib);
        }

        const int c_maxNameTries = 1000;

        // Whether the path names the file itself: its last component has an extension and it is
        // no folder already there (a folder's name may hold a dot: mktemp -d gives /tmp/tmp.AbC123).
        // A relative path is looked for below the executable's folder, as MakeFileName takes it
        // (a process that recorded no executable has none: a file there).
        bool NamesFile(const fs::path& path)
        {
            if (!path.has_extension())
                return false;
            if (path.is_relative() && !Utils::ExeName::IsInited())
                return true;
            const fs::path full =
                path.is_relative() ? Utils::ExeName::Instance().GetExeName().parent_path() / path : path;
            boost::system::error_code ec;
            return !fs::is_directory(full, ec);
        }

        QString ProcessIdSuffix()
        {
            return QString("_pid%1").arg(static_cast<qint64>(Platform::GetOwnPID()));
        }

        // The stop's record in the process's log, once its root is made: the other directions
        // still run. Written from inside a direction's write, it follows the record under way as
        // the log's own record, without entering the root again.
        void LogStop(const QString& file, const wchar_t* header, const std::wstring& alert)
        {
            LogRoot* root = MadeInstance();
            if (root == nullptr)
                return;
            root->RootPutOwnRecord(*g_logError, fmt::format(L"File log stopped: {} {} File '{}'; alert: {}", header,
                                                            c_stopMessage, file.toStdWString(), alert));
        }
    }

    // The end of a stop alert, shared by the output and the alert's thread. That thread is never
    // joined: the alert waits for the user, and the process may end first.
    class LogFileOutputBase::StopMessage
    {
    public:
        void Done()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
            m_cv.notify_all();
        }

        void Wait()
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [this]() { return m_done; });
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_cv;
        bool m_done = false;
    };

    LogFileOutputBase::LogFileOutputBase(const std::wstring& path)
    {
        std::wstring folder = path;
        QString name;
        if (!path.empty())
        {
            const fs::path p = Utils::QStringToPath(QString::fromStdWString(path));
            if (NamesFile(p))
            {
                folder = Utils::PathToQString(p.parent_path()).toStdWString();
                name = Utils::PathToQString(p.filename());
                if (m_addProcessId)
                    name += ProcessIdSuffix();
            }
        }

        m_fileName = MakeFileName(folder, name);
        if (m_fileName.isEmpty())
        {
            m_enabled = false;
            Stop();
        }
    }

    LogFileOutputBase::~LogFileOutputBase()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void LogFileOutputBase::Write(const std::wstring& text)
    {
        if (!m_enabled)
            return;
        if (WriteImpl(text))
            return;
        m_enabled = false;
        Stop();
    }

    std::wstring LogFileOutputBase::Info() const
    {
        return m_fileName.toStdWString();
    }

    fs::path LogFileOutputBase::FileName() const
    {
        return Utils::QStringToPath(m_fileName);
    }

    QString LogFileOutputBase::MakeFileName(const std::wstring& folder, QString name)
    {
        // An empty folder cannot be made below the executable's folder either.
        if (folder.empty())
            return QString();
        fs::path dir = Utils::QStringToPath(QString::fromStdWString(folder));
        if (dir.is_relative())
            dir = Utils::ExeName::Instance().GetExeName().parent_path() / dir;
        std::string why;
        if (Utils::MakeOwnFolders(dir, why) != 0)
        {
            m_openError = QString::fromStdString(why);
            return QString();
        }
        const QString dirText = QDir::cleanPath(QDir(Utils::PathToQString(dir)).absolutePath());
        // The folder is looked at by its name and the file made by its full name (exclusively, no
        // link followed at it): one descriptor at a time, so a process near its descriptor limit
        // still gets its log.
        const std::string problem = Utils::OwnFolderProblem(dir);
        if (!problem.empty())
        {
            m_openError = QString::fromStdString("the folder " + dir.string() + " is refused: " + problem);
            return QDir(dirText).absoluteFilePath(name.isEmpty() ? AutoStem() + ".log" : name);
        }
        return name.isEmpty() ? CreateAutoNamed(AT_FDCWD, dirText) : CreateNamed(AT_FDCWD, dirText, name);
    }

    // The configured name: one of this user's own files left there by an earlier run is replaced;
    // anything else there (a link, another user's file) refuses it.
    QString LogFileOutputBase::CreateNamed(int folderFd, const QString& dir, const QString& name)
    {
        const std::string local = QFile::encodeName(QDir(dir).absoluteFilePath(name)).toStdString();
        std::string why;
        Utils::OwnFileResult res = Utils::CreateOwnFile(folderFd, local, &m_fd, why);
        if (res == Utils::OwnFileResult::Taken && Utils::RemoveOwnFile(folderFd, local))
            res = Utils::CreateOwnFile(folderFd, local, &m_fd, why);
        if (res == Utils::OwnFileResult::Taken)
            why += " (a link, or a file not this user's own, is under the name)";
        if (res != Utils::OwnFileResult::Created)
            m_openError = QString::fromStdString(why);
        return QDir(dir).absoluteFilePath(name);
    }

    // An automatic name: "(n)" counts on while a name is taken, by whatever is under it.
    QString LogFileOutputBase::AutoStem() const
    {
        QString stem = QDateTime::currentDateTime().toString("log_yyMMdd_hhmmss");
        if (m_addProcessId)
            stem += ProcessIdSuffix();
        return stem;
    }

    QString LogFileOutputBase::CreateAutoNamed(int folderFd, const QString& dir)
    {
        const QString stem = AutoStem();
        for (int i = 0;; ++i)
        {
            const QString name = stem + (i > 0 ? QString("(%1)").arg(i) : QString()) + ".log";
            std::string why;
            const std::string path = QFile::encodeName(QDir(dir).absoluteFilePath(name)).toStdString();
            const Utils::OwnFileResult res = Utils::CreateOwnFile(folderFd, path, &m_fd, why);
            if (res == Utils::OwnFileResult::Taken && i < c_maxNameTries)
                continue;
            if (res != Utils::OwnFileResult::Created)
                m_openError = QString::fromStdString(why);
            return QDir(dir).absoluteFilePath(name);
        }
    }

    int LogFileOutputBase::TakeFile()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

    bool LogFileOutputBase::LowDiskSpace() const
    {
        const QString folder = m_fileName.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            : QFileInfo(m_fileName).absolutePath();
        return IsLowDisk(Utils::QStringToPath(folder));
    }

    void LogFileOutputBase::WaitStopMessage()
    {
        if (m_stopMessage)
            m_stopMessage->Wait();
    }

    void LogFileOutputBase::Stop()
    {
        ESS_ASSERT(!m_stopMessage);
        const wchar_t* const header = LowDiskSpace() ? c_headerLowDisk : c_headerCantWrite;
        if (Utils::ExitGate::Process().ExitBegun())
        {
            LogStop(m_fileName, header, L"none, the process is exiting");
            return;
        }
        auto message = std::make_shared<StopMessage>();
        const int error = Platform::StartDetachedThread("LogStopMessage", [message, header]() {
            Platform::ShowMessageBox(c_stopMessage, header);
            message->Done();
        });
        if (error != 0)
        {
            LogStop(m_fileName, header,
                    L"none, its thread did not start: " +
                        QString::fromStdString(std::generic_category().message(error)).toStdWString());
            return;
        }
        m_stopMessage = std::move(message);
        LogStop(m_fileName, header, L"shown");
    }

    void details::SetLowDiskSpaceCheck(const LowDiskFn& fn)
    {
        std::lock_guard<std::mutex> lock(g_lowDiskMutex);
        g_lowDiskFn = fn;
    }
}
