/*
 * Both kinds of start fill a KeeperPlan, wait in StartUnderKeeper for the keeper's record and then
 * hand the keeper on to be reaped. The watched kind can add a callback, which learns of the
 * program's end through the keeper's, since the keeper ends as its program did.
 */
#include "Platform/DetachedProcess.h"

#include <cerrno>

#include <signal.h>

#include "Platform/PosixImpl/ChildProcess.h"
#include "Platform/PosixImpl/Keeper.h"

// A detached start under a keeper (Keeper.h): the keeper is handed to the process-wide reaper,
// which reaps it through its pidfd when the program has ended.
int Platform::StartDetached(const std::string& path, const std::vector<std::string>& arguments,
                            const std::string& workDir, int* unwatched)
{
    return details::StartDetached(path, arguments, workDir, c_detachedStartLimitMs, unwatched);
}

int Platform::details::StartDetached(const std::string& path, const std::vector<std::string>& arguments,
                                     const std::string& workDir, int limitMs, int* unwatched)
{
    PosixImpl::KeeperPlan plan;
    plan.workDir = workDir.c_str();
    plan.detached = true;
    const PosixImpl::KeeperStart start = PosixImpl::StartUnderKeeper(path, arguments, plan, limitMs);
    // Done after a failed start too: the keeper may exist by then and still has to be reaped.
    PosixImpl::ReapWhenEnded(start.keeper);
    if (unwatched != nullptr)
        *unwatched = start.error == 0 ? start.hostWatch : 0;
    return start.error;
}

Platform::DetachedStart Platform::StartDetachedWatched(const std::string& path, const std::vector<std::string>& arguments,
                                                       const std::string& workDir, ProgramEndFn onEnd)
{
    PosixImpl::KeeperPlan plan;
    plan.workDir = workDir.c_str();
    plan.detached = true;
    const PosixImpl::KeeperStart start = PosixImpl::StartUnderKeeper(path, arguments, plan, c_detachedStartLimitMs);
    DetachedStart result;
    result.error = start.error;
    result.unwatched = start.error == 0 ? start.hostWatch : 0;
    // ETIMEDOUT says only that no record came within the limit: the program may still run, so the
    // keeper's id is returned and its end reported.
    const bool runs = start.error == 0 || start.error == ETIMEDOUT;
    result.keeper = runs ? start.keeperId : 0;
    if (!runs || !onEnd)
    {
        PosixImpl::ReapWhenEnded(start.keeper);
        return result;
    }
    PosixImpl::ReapWhenEnded(start.keeper, [onEnd](const siginfo_t& ended) {
        ProgramEnd end;
        end.known = ended.si_pid != 0;
        end.signalled = ended.si_code == CLD_KILLED || ended.si_code == CLD_DUMPED;
        // The exit code, or the signal's number when signalled: an end by SIGKILL gives 9.
        end.value = ended.si_status;
        onEnd(end);
    });
    return result;
}
