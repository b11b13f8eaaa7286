#include "Platform/CleanQProcess.h"

#include <sys/resource.h>

#include "Platform/PosixImpl/ChildSteps.h"

namespace
{
    int DescriptorLimit()
    {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1u << 20)
            return 1 << 20;
        return static_cast<int>(limit.rlim_cur);
    }
}

Platform::CleanQProcess::CleanQProcess() : m_maxFd(DescriptorLimit()) {}

BV_CHILD_CODE void Platform::CleanQProcess::setupChildProcess()
{
    // QProcess's own descriptors are close-on-exec already: its report of a failed start still
    // reaches the parent.
    ChildSteps::CloseOnExecAboveStreams(m_maxFd);
    ChildSteps::DefaultSignals();
}
