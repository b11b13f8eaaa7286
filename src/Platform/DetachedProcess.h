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
// Safe in a process of many threads: between the forks and the program's start only plain
// system calls run (no lock, no allocation, no library wrapper). Any thread; blocks the caller
// until the program has started or failed to.

#include <string>
#include <vector>

namespace Platform
{
    // 0 when the program runs; else the error number of the step that failed (the fork, the
    // working folder, the start of the program).
    int StartDetached(const std::string& path, const std::vector<std::string>& arguments, const std::string& workDir);
}
