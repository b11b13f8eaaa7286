#pragma once
// The common base of the log file devices (plain and scrambled): chooses and makes the file name,
// and stops the output for good at its first failure with an alert to the user.
//
// Naming: a path whose last component has an extension names the file itself ("x/app.log" gives
// "x/app.log_pid<pid>") unless a folder is there under that name; any other path (one ending in a
// separator too) names a folder (created when missing; a relative one below the executable's
// folder) that gets an automatic name "log_yyMMdd_hhmmss_pid<pid>[(n)].log",
// n counting from 1 while the name is taken. No file is opened here: the derived output does it.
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

        // The folder (made when missing) and the absolute file name in it; empty on failure.
        QString MakeFileName(const std::wstring& folder, QString name) const;
        // Less than 1 MiB available on the log's volume (a failed query counts as enough).
        bool LowDiskSpace() const;

        // Waits until the alert of a stopped output has been dismissed (returns at once when
        // none was shown).
        void WaitStopMessage();

    protected:
        // Writes one text; true on success.
        virtual bool WriteImpl(const std::wstring& text) = 0;

        const QString& FileNameText() const { return m_fileName; }

    private:
        class StopMessage;

        void Stop();

        QString m_fileName;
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
