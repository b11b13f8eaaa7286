#pragma once
// The common base of the log file devices (plain and scrambled): chooses and makes the file name,
// and stops the output for good at its first failure with an alert to the user.
//
// Naming: a path whose last component has an extension names the file itself ("x/app.log" gives
// "x/app.log_pid<pid>") unless a folder is there under that name; any other path (one ending in a
// separator too) names a folder (a relative one below the executable's folder) that gets an
// automatic name "log_yyMMdd_hhmmss_pid<pid>[(n)].log", n counting from 1 while the name is taken.
//
// The file is this user's alone (Utils/OwnFiles.h): missing folders are made with mode 0700, the
// folder must be fit for own files (this user's or root's, not writable by others unless sticky),
// and the file is made here, exclusively, mode 0600, never through a link. An automatic name taken
// by anything goes on to the next; a configured name taken by a link or by anything but an own
// regular file (replaced) is refused. The derived output takes the open file (TakeFile) and
// raises with OpenError() when there is none.
//
// The alert ("Logging will be stopped.", under "There is not enough disk space." or "Cannot write
// to log.") is shown on a thread of its own, so the thread that logged the failing record, and
// with it the log root's mutex, never waits for the user. Nobody joins that thread (the process may
// end before the user answers); it touches only the alert's texts and its own end. Once the process's exit has begun
// (Utils::ExitGate) no alert is shown and no thread started, nor when no thread can be made.
// Every stop is also a LogError record of the process's log root, when it is made ("File log
// stopped: <header> Logging will be stopped. File '<name>'; alert: <shown, or none and why>"),
// which its other directions still take: the log's own record (LogRoot::RootPutOwnRecord), written
// after the record under way, never as a recursive one.
//
// Threads: Write runs under the log root's mutex (one record at a time); the flags are touched
// only there. Construction and destruction on any one thread.

#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <QString>

#include "BvLogV2/IOutputDevice.h"

namespace BvLogV2
{
    class LogFileOutputBase : public IOutputDevice
    {
    public:
        explicit LogFileOutputBase(const std::wstring& path);
        ~LogFileOutputBase() override;

        // Drops the text once the output is stopped; a failed WriteImpl stops it.
        void Write(const std::wstring& text) override;
        // The file name; empty when no name could be made.
        std::wstring Info() const override;

        boost::filesystem::path FileName() const;
        bool Enabled() const { return m_enabled; }

        // Less than 1 MiB available on the log's volume (a failed query counts as enough).
        bool LowDiskSpace() const;

        // Waits until the alert of a stopped output has been dismissed (returns at once when
        // none was shown).
        void WaitStopMessage();

    protected:
        // Writes one text; true on success.
        virtual bool WriteImpl(const std::wstring& text) = 0;

        const QString& FileNameText() const { return m_fileName; }
        // The created file's descriptor (write-only, close-on-exec, above 0-2), handed over once;
        // -1 when none was made (OpenError says why).
        int TakeFile();
        const QString& OpenError() const { return m_openError; }

    private:
        class StopMessage;

        // Makes the folder and the file in it; the absolute file name, empty when the folder
        // cannot be made. A failure after the name is known leaves m_openError set.
        QString MakeFileName(const std::wstring& folder, QString name);
        QString CreateNamed(int folderFd, const QString& dir, const QString& name);
        QString CreateAutoNamed(int folderFd, const QString& dir);
        // "log_yyMMdd_hhmmss_pid<pid>" of now.
        QString AutoStem() const;

        void Stop();

        QString m_fileName;
        QString m_openError;
        int m_fd = -1;
        bool m_enabled = true;
        const bool m_addProcessId = true;
        std::shared_ptr<StopMessage> m_stopMessage;
    };

    // What the file-output factories return: the device (shared by the directions that hold it)
    // and its file name.
    struct FileOutputRes
    {
        boost::shared_ptr<IOutputDevice> m_device;
        boost::filesystem::path m_fileName;
    };

    namespace details
    {
        // Replaces the free-space test of LowDiskSpace (folder, threshold in KiB); an empty
        // function restores Utils::IsLowDiskSpace. For tests that cannot fill a volume.
        void SetLowDiskSpaceCheck(const boost::function<bool (const boost::filesystem::path&, std::size_t)>& fn);
    }
}
