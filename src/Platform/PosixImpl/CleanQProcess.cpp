#include "Platform/CleanQProcess.h"

#include "Platform/PosixImpl/ChildSteps.h"

Platform::CleanQProcess::CleanQProcess() : m_maxFd(ChildSteps::DescriptorLimit()) {}

BV_CHILD_CODE void Platform::CleanQProcess::setupChildProcess()
{
    // QProcess's own descriptors are close-on-exec already: its report of a failed start still
    // reaches the parent.
    ChildSteps::CloseOnExecAboveStreams(m_maxFd);
    ChildSteps::DefaultSignals();
}
