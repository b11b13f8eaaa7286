#pragma once
// Writes of regular files that cannot end the process. A write past the file-size limit
// (RLIMIT_FSIZE) raises SIGXFSZ on the writing thread, whose default action ends the whole
// process: the host's, when the plug-in logs on a host thread. Inside a FileSizeSignalHeld scope
// SIGXFSZ is blocked on the calling thread, so such a write fails with EFBIG instead, as on a
// full disk; a SIGXFSZ that became pending during the scope (and was not pending before it) is
// taken off the thread before the mask is restored, so it is never delivered later. The writer
// tells the scope of a failed write (WriteFailed): only then is the signal looked for. Cost: two
// system calls per scope (the mask set and restored, or read and the pending set read). The host's
// own disposition still governs its own writes and a SIGXFSZ sent to the process from outside.
// Our writers of regular files write inside one: the log's files and the console (which may be
// a file of the host's), TextFileWriter, FileReplace, the unzip target and the crash report.
// Any thread; it changes the calling thread's mask only, and only for the scope.

#include <cstddef>

namespace Platform
{
    class FileSizeSignalHeld
    {
    public:
        FileSizeSignalHeld();
        ~FileSizeSignalHeld();
        FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
        FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

        // A write inside the scope failed (any error; one past the limit raises the signal): the
        // end of the scope then takes a SIGXFSZ that became pending off the thread. Without a
        // failure it looks for none (a write that succeeds raises none), which saves the system
        // calls on the common way.
        void WriteFailed() { m_failed = true; }

    private:
        bool m_wasBlocked = false;   // the thread blocked SIGXFSZ already (our threads do for life)
        bool m_pendingBefore = false;
        bool m_failed = false;
    };

    // Platform::WriteEvery inside a FileSizeSignalHeld scope: false with errno (EFBIG past the
    // file-size limit) when a write fails.
    bool WriteFileEvery(int fd, const void* data, std::size_t size);
}
