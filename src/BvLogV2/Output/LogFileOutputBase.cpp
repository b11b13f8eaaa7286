#include "BvLogV2/Output/LogFileOutputBase.h"

#include <mutex>

#include <boost/filesystem/operations.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformMessageBox.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformThread.h"
#include "Utils/ExeName.h"
#include "Utils/FileUtils.h"

namespace fs = boost::filesystem;

namespace BvLogV2
{
    namespace
    {
        const char* const c_stopMessage = "Logging will be stopped.";
        const char* const c_headerLowDisk = "There is not enough disk space.";
        const char* const c_headerCantWrite = "Cannot write to log.";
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

        // Anything under the name, a dangling symbolic link included.
        bool NameTaken(const QString& name)
        {
            boost::system::error_code ec;
            return fs::exists(fs::symlink_status(Utils::QStringToPath(name), ec));
        }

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
    }

    // Shows the stop alert on its own thread; destruction waits until the user has dismissed it.
    class LogFileOutputBase::StopMessage : public Platform::Thread
    {
    public:
        explicit StopMessage(const char* header) : Platform::Thread("LogStopMessage"), m_header(header)
        {
            StartThread();
        }

        ~StopMessage() override { WaitThreadEnd(); }

        void Wait() { WaitThreadEnd(); }

    private:
        void run() override { Platform::ShowMessageBox(c_stopMessage, m_header); }

        const char* const m_header;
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

    LogFileOutputBase::~LogFileOutputBase() = default;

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

    QString LogFileOutputBase::MakeFileName(const std::wstring& folder, QString name) const
    {
        // An empty folder cannot be made below the executable's folder either.
        if (folder.empty())
            return QString();
        QDir dir(QString::fromStdWString(folder));
        if (dir.isRelative())
        {
            QDir base(Utils::PathToQString(Utils::ExeName::Instance().GetExeName().parent_path()));
            const QString relative = QString::fromStdWString(folder);
            if (!base.mkpath(relative) || !base.cd(relative))
                return QString();
            dir = base;
        }
        if (!Utils::CheckAndCreatePath(Utils::QStringToPath(dir.absolutePath())))
            return QString();

        if (!name.isEmpty())
            return dir.absoluteFilePath(name);

        QString stem = QDateTime::currentDateTime().toString("log_yyMMdd_hhmmss");
        if (m_addProcessId)
            stem += ProcessIdSuffix();
        for (int i = 0;; ++i)
        {
            const QString candidate =
                dir.absoluteFilePath(stem + (i > 0 ? QString("(%1)").arg(i) : QString()) + ".log");
            if (!NameTaken(candidate))
                return candidate;
        }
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
        m_stopMessage = std::make_unique<StopMessage>(LowDiskSpace() ? c_headerLowDisk : c_headerCantWrite);
    }

    void details::SetLowDiskSpaceCheck(const LowDiskFn& fn)
    {
        std::lock_guard<std::mutex> lock(g_lowDiskMutex);
        g_lowDiskFn = fn;
    }
}
