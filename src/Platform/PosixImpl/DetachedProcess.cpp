#include "Platform/DetachedProcess.h"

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
    PosixImpl::ReapWhenEnded(start.keeper);
    if (unwatched != nullptr)
        *unwatched = start.error == 0 ? start.hostWatch : 0;
    return start.error;
}
