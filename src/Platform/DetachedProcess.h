#pragma once
// Starting a program detached from the calling process: no shell, the path's program with the
// given arguments (the path itself is the first, as a shell would give it), the given working
// folder and the caller's environment at the call. The program runs as a grandchild in a session
// of its own: the caller's process never becomes its parent, so it is nobody's zombie here and
// a host's wait for its own children never meets it.
//
// It gets the standard streams (descriptors 0-2) and nothing else of the calling process: every
// other descriptor is closed before the program runs, whether it is marked close-on-exec or not.
// It starts with an empty signal mask and the default action for every signal.
//
// Its standard streams are the caller's as they are: one the caller has closed stays closed in
// the program (nothing of the start takes its place).
//
// Safe in a process of many threads: between the forks and the program's start only plain
// system calls run (no lock, no allocation, no library wrapper). Nothing the caller's process
// does meanwhile holds the start up: a child that another thread forks while the start runs may
// keep copies of its descriptors for as long as it likes. Whatever signals the caller handles
// or blocks, SIGCHLD included, no signal reaches the caller for the start, and no wait of the
// caller's for its own children meets it. Any thread; blocks the caller until the program has
// started or failed to, at most c_detachedStartLimitMs (a start that the system holds longer
// is reported as ETIMEDOUT and left to finish on its own).

#include <string>
#include <vector>

namespace Platform
{
    constexpr int c_detachedStartLimitMs = 5000;

    // 0 when the program runs; else the error number of the step that failed (the pipe, the
    // fork, the working folder, the start of the program), ETIMEDOUT when the outcome did not
    // come within the limit, ECHILD when the start's own process was killed before it told.
    int StartDetached(const std::string& path, const std::vector<std::string>& arguments, const std::string& workDir);

    namespace details
    {
        // The same with the limit given (milliseconds).
        int StartDetached(const std::string& path, const std::vector<std::string>& arguments,
                          const std::string& workDir, int limitMs);
    }
}
