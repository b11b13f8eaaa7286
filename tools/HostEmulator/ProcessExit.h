#pragma once
// The process's one exit and the standard output the program writes, shared by the program's main
// thread and an exit begun on another thread (an "exit-in-write" inside the host's write, on the
// plug-in's thread). An exit flushes the standard output's buffer: the thread that ends the
// process first takes the output's lock for good, so no thread writes into that buffer while it
// is flushed, and only one thread ever starts the exit. Never destroyed; any thread.

#include <ostream>
#include <string>

#include <signal.h>

namespace HostEmu
{
    // SIGXFSZ held off the calling thread for a write of the program's own (its output, a file a
    // command writes): the emulator keeps the signal's default action, as a host has it, for the
    // plug-in's writes, so one of its own past the file-size limit fails with EFBIG instead of
    // ending it. A SIGXFSZ pending at the end is taken off the thread, unless the thread had the
    // signal blocked before (then the mask and the pending set are left as they were).
    class FileSizeHeld
    {
    public:
        FileSizeHeld();
        ~FileSizeHeld();
        FileSizeHeld(const FileSizeHeld&) = delete;
        FileSizeHeld& operator=(const FileSizeHeld&) = delete;

    private:
        sigset_t m_previous;
    };

    // The standard output (std::cout's buffer), every write under the output's lock. Not after
    // ClaimExit on the same thread.
    std::ostream& Output();

    // Ends the process with std::exit(code) from a thread that is not the main thread, unless the
    // exit is claimed already: then it returns at once and the caller goes on.
    void ExitFromAnotherThread(int code);

    // For the main thread's own end (an "exit" command, the end of main): claims the exit, takes
    // the output's lock and flushes the output (FlushOutput); when another thread's exit came
    // first, never returns (that exit ends the process, its output flushed the same way).
    void ClaimExit();

    // Writes what the standard output's buffer holds, SIGXFSZ held off; false when that or an
    // earlier write of the output failed (a file at the file-size limit, a full disk).
    bool FlushOutput();

    // After a failed write of the standard output: "can't write the standard output (<file>)"
    // and the reason where it is known ("File too large" for a file at the file-size limit);
    // empty when every write of it succeeded, or when the output is closed.
    std::string OutputFailure();

    // The program's own steps wait for an exit another thread has begun instead of racing it with
    // a status of their own: returns at once when none has begun; otherwise never returns.
    void WaitForExitUnderWay();
}
