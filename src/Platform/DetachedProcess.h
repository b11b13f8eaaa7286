#pragma once
// Starting a program detached from the calling process: no shell, the path's program with the
// given arguments (the path itself is the first, as a shell would give it), the given working
// folder and the caller's environment at the call. The program runs as the child of a keeper, a
// small process of the caller's (a copy of it that runs no program), in a session of its own: the
// caller's process is never the program's parent, nor does the program become an orphan that a
// subreaper host would adopt. The keeper runs no program, so it signals nobody when it ends (no
// SIGCHLD; a host's plain wait for its own children never meets it), and is reaped through its
// pidfd by the process-wide reaper. It hands SIGTERM, SIGINT and SIGHUP on to the program, sends it SIGTERM when the
// caller's process has ended (seen through a pidfd, never a process id that may have been
// reused), and ends with the program's status (a signal's end without a core file). Should the
// keeper be killed, the program gets SIGTERM. Once the program runs, the keeper gives back the
// caller's memory it was copied with (private anonymous writable mappings but its stack and TLS),
// so it holds no copy of the pages the caller writes afterwards. (The keeper is the one every
// program of the module runs under: PosixImpl/Keeper.h.)
//
// It gets the standard streams (descriptors 0-2) and nothing else of the calling process: every
// other descriptor is closed before the program runs, whether it is marked close-on-exec or not.
// It starts with an empty signal mask and the default action for every signal.
//
// Its standard streams are the caller's as they are: one the caller has closed stays closed in
// the program (nothing of the start takes its place).
//
// Safe in a process of many threads: in the keeper and the program's process only plain system
// calls run (no lock, no allocation, no library wrapper). Nothing the caller's process does
// meanwhile holds the start up: a child that another thread forks while the start runs may keep
// copies of its descriptors for as long as it likes. Whatever signals the caller handles or
// blocks, SIGCHLD included, no signal reaches the caller for the start or the program's end, and
// no plain wait of the caller's for its own children meets them. Any thread; blocks the caller
// until the program has started or failed to, at most c_detachedStartLimitMs (a start that the
// system holds longer is reported as ETIMEDOUT and left to finish on its own).

#include <functional>
#include <string>
#include <vector>

namespace Platform
{
    constexpr int c_detachedStartLimitMs = 5000;

    // 0 when the program runs; else the error number of the step that failed (the pipe, the
    // fork, the working folder, the start of the program), ETIMEDOUT when the outcome did not
    // come within the limit, ECHILD when the keeper was killed before it told. 'unwatched', when
    // given, is set to 0, or for a program that runs to the error number of the keeper's watch of
    // the caller's process (the program will then not get SIGTERM at the caller's end; the
    // keeper says so on its standard error too).
    int StartDetached(const std::string& path, const std::vector<std::string>& arguments, const std::string& workDir,
                      int* unwatched = nullptr);

    // How a program ended: with an exit status, or by a signal; not known when someone else
    // reaped its keeper first.
    struct ProgramEnd
    {
        bool known = false;
        bool signalled = false;
        int value = 0;  // the exit status, or the signal's number
    };
    using ProgramEndFn = std::function<void (const ProgramEnd&)>;

    struct DetachedStart
    {
        int error = 0;      // as StartDetached's result
        int unwatched = 0;  // as StartDetached's 'unwatched'
        int keeper = 0;     // the keeper's process id while it runs (the program is its only child); 0: none
    };

    // StartDetached, which also tells the keeper's process id and, for a program that runs (or
    // whose start goes on past the limit), calls 'onEnd' once it has ended, on the process-wide
    // reaper's thread, right after the reap: 'onEnd' must be quick and must not throw.
    DetachedStart StartDetachedWatched(const std::string& path, const std::vector<std::string>& arguments,
                                       const std::string& workDir, ProgramEndFn onEnd);

    namespace details
    {
        // The same with the limit given (milliseconds).
        int StartDetached(const std::string& path, const std::vector<std::string>& arguments,
                          const std::string& workDir, int limitMs, int* unwatched = nullptr);
    }
}
