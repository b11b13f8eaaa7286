#pragma once
// One run of a program, started from its path with an argument vector (no shell): it inherits
// nothing of this process but its standard streams, and starts with an empty signal mask and the
// default action for every signal. It runs under a keeper (PosixImpl::ChildProcess), so it is
// never this process's child and neither it nor its end signals this process (no SIGCHLD, no
// zombie for a host's wait). Its end is learnt by waiting on the keeper (a pidfd): this process's
// signal dispositions are never touched, and no thread needs to take SIGCHLD. A program that
// cannot be started is reported at once. Made, used and destroyed on one thread.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace PosixImpl { class ChildProcess; }

namespace Platform
{
    class ProgramRun
    {
    public:
        enum class Streams
        {
            Inherited,       // the caller's standard streams
            OutputCaptured,  // the standard output through a pipe read here; input and error: the null device
        };

        // The running program, or null with the error number in 'error'.
        static std::unique_ptr<ProgramRun> Start(const std::string& path, const std::vector<std::string>& arguments,
                                                 Streams streams, int& error);
        // A program still running is left to run, and reaped when it ends. With its output
        // captured, the pipe's read end closes here: its next write to the standard output fails
        // (EPIPE), which ends it by SIGPIPE unless it ignores or handles that signal.
        ~ProgramRun();
        ProgramRun(const ProgramRun&) = delete;
        ProgramRun& operator=(const ProgramRun&) = delete;

        // Waits up to timeoutMs (-1: no limit) for the end, reading the captured output meanwhile;
        // true once the program has ended (its output then holds all it wrote).
        bool WaitFinished(int timeoutMs);
        void Kill();  // SIGKILL, unless it has ended
        const std::string& Output() const { return m_output; }

    private:
        ProgramRun(std::unique_ptr<PosixImpl::ChildProcess> child, int outputFd);
        // What the pipe holds now, up to 'limit' bytes (a writer that never stops cannot keep the
        // reader here).
        void ReadOutput(std::size_t limit);
        void CloseOutput();

        std::unique_ptr<PosixImpl::ChildProcess> m_child;
        int m_outputFd;  // the read end of the output pipe, -1 when none or closed
        std::string m_output;
    };
}
