#pragma once
// The start of every program the module runs: under a keeper. The caller clones a keeper, a copy
// of its process with a pidfd and no signal at its end; the keeper starts the program as its own
// child and stays its parent until it ends, then ends with the program's status (its exit code, or
// the same signal without a core file). So the program is never the caller's child, nor an orphan
// that a subreaper host would adopt, and no end signals the caller (SIGCHLD) or meets its plain
// wait for its children; the keeper is reaped through its pidfd. Once the program runs, the
// keeper gives back the caller's memory it was copied with (KeeperMemory.h).
//
// The program gets the keeper's standard streams (the caller's, or those given), nothing else of
// the caller's descriptors, the default action for every signal and an empty mask. The keeper
// blocks every signal but SIGKILL and SIGSTOP; should it be killed all the same, the program gets
// its parent-death signal. Two kinds:
//  - detached: the keeper takes a session of its own, hands SIGTERM, SIGINT and SIGHUP on to the
//    program, sends it SIGTERM when the caller's process has ended (seen through a pidfd of it;
//    when it cannot have one, it says so on its standard error and tells the caller), and the
//    program's parent-death signal is SIGTERM; the record comes on a pipe;
//  - owned: the keeper stays in the caller's session and process group and the program's
//    parent-death signal is SIGKILL (the keeper's end then tells the program's); the record comes
//    on a socket with a pidfd of the program, through which the caller signals it.
//
// How it reports back. A copy of the report channel may sit in a child that another thread of the
// host forks (without exec) while the channel is open, for as long as that child lives: so the
// caller never reads it to its end. The keeper alone learns the program's outcome, through a pipe
// of its own (made after the fork, in a process of one thread, so nothing else holds it), and
// sends it as one record, 0 for a program that runs; the caller waits for that record, within the
// limit, or for the keeper's end without one.
//
// Should its watch fail (a ppoll error other than an interruption), the keeper says so on its
// standard error and waits for the program's end alone.
//
// Stateless; any thread. The keeper's and the program's steps are plain system calls (ChildSteps.h).

#include <string>
#include <vector>

#include <sys/types.h>

namespace PosixImpl
{
    struct KeeperPlan
    {
        const std::vector<std::string>* environment = nullptr;  // NAME=value entries; null: the caller's
        const char* workDir = nullptr;                          // null: the caller's
        int streams[3] = {-1, -1, -1};  // a descriptor (above 2) to put in place of standard stream i; -1: as it is
        bool detached = false;
    };

    struct KeeperStart
    {
        // 0 when the program runs; else the error number of the step that failed (the report
        // channel, the fork, a stream, the working folder, the start of the program), ETIMEDOUT
        // when no record came within the limit, ECHILD when the keeper ended without one.
        int error = 0;
        int keeper = -1;      // the keeper's pidfd (the caller's to reap and close); -1 when there is none
        pid_t keeperId = 0;   // the keeper's process id, as its clone gave it; 0 when there is none
        int program = -1;     // owned and running: the program's pidfd (the caller's to close)
        pid_t programId = 0;  // running: the program's process id
        // Detached and running: 0, or the error number of the keeper's pidfd of the caller's process
        // (the program is then not told when the caller ends; the keeper said so on its standard
        // error).
        int hostWatch = 0;
    };

    // Starts the path's program with the arguments (the path itself goes first) under a keeper;
    // waits up to limitMs (-1: no limit, one deadline however often the wait is interrupted) for
    // the outcome.
    KeeperStart StartUnderKeeper(const std::string& path, const std::vector<std::string>& arguments,
                                 const KeeperPlan& plan, int limitMs);
}
