#pragma once
// The process's one exit and the standard output the program writes, shared by the program's main
// thread and an exit begun on another thread (an "exit-in-write" inside the host's write, on the
// plug-in's thread). An exit flushes the standard output's buffer: the thread that ends the
// process first takes the output's lock for good, so no thread writes into that buffer while it
// is flushed, and only one thread ever starts the exit. Never destroyed; any thread.

#include <ostream>

namespace HostEmu
{
    // The standard output (std::cout's buffer), every write under the output's lock. Not after
    // ClaimExit on the same thread.
    std::ostream& Output();

    // Ends the process with std::exit(code) from a thread that is not the main thread, unless the
    // exit is claimed already: then it returns at once and the caller goes on.
    void ExitFromAnotherThread(int code);

    // For the main thread's own end (an "exit" command, the end of main): claims the exit and
    // takes the output's lock; when another thread's exit came first, never returns (that exit
    // ends the process).
    void ClaimExit();

    // The program's own steps wait for an exit another thread has begun instead of racing it with
    // a status of their own: returns at once when none has begun; otherwise never returns.
    void WaitForExitUnderWay();
}
