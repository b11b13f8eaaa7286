#pragma once
// The crash reporter's helpers: the versioned report folder, report names, and the emergency stop
// used when a report cannot be written. Stateless; any thread.

#include <string>

#include <boost/filesystem/path.hpp>

namespace CrashReporter
{
    namespace CrUtils
    {
        // folder / the development version ("24.3.0.47527").
        boost::filesystem::path GetVersionedPath(const boost::filesystem::path& folder);

        // Makes the folder (with its parents; the halt "Assertion" when it cannot) and returns the
        // first free name "crash-<yymmdd-HHMMSS>[-<n>].crash" in it, n counting from 1 while a
        // name is taken by anything, a link (also one that points nowhere) included. A status
        // query that fails otherwise than for a missing entry raises the path library's error.
        boost::filesystem::path AllocateReportName(const boost::filesystem::path& folder);

        // The report file itself: the same folder rule and names, each created exclusively with
        // owner-only permissions and never through a link; the next name is tried while one is
        // taken. Returns the descriptor (the caller closes it) and sets 'name'; -1 with errno set
        // when a name cannot be created for another reason.
        int CreateReportFile(const boost::filesystem::path& folder, boost::filesystem::path& name);

        // Emergency stop: "CrashReporter halt\n" + message and the calling thread's stack trace on
        // the standard error stream, then Platform::AppAbort with the message. It writes nothing
        // that takes a lock another thread may hold (no log, no fallback debug log).
        [[noreturn]] void Halt(const std::string& message);
        // When ok is false: Halt("Assertion" [+ ": " + message]).
        void Assert(bool ok, const std::string& message);

        // The local time of now (whole seconds) in a strftime format; at most 63 bytes.
        std::string LocalTimeText(const char* format);
    }
}
