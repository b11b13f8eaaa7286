#pragma once
// Worker threads that run queued jobs one at a time, first queued first run.
//
// CreateWorkerThread starts a private worker on a thread named "<name>/<creator's name>"; it is
// running when the call returns (a thread that cannot start raises Platform::ThreadStartError,
// there and at the first ExecOnBackgroundThread), and destroying it (from another thread) runs every job queued so
// far, then ends the thread. From the start of that destruction the worker takes no more jobs:
// Exec drops them and ExecSync answers false at once.
// ExecOnBackgroundThread queues a job on the one process-wide worker "UtilsBackThread/<name of the
// thread that made the first call>", made on first use and never stopped.
//
// Exec and ExecSync may be called from any thread. ExecSync waits for the job's end at most
// timeoutMs (0xFFFFFFFF: without limit): true when it has run, false when the time ran out (the
// job stays queued and runs later) or the worker would not run it. Called on the worker's own
// thread it runs the job at once. An empty job is the fatal assertion "f". An exception escaping a
// job ends the process (a synchronous caller is released first).

#include <memory>
#include <string>

#include <boost/function.hpp>

#include "Platform/PlatformTypes.h"
#include "Utils/IBasicInterface.h"

namespace Utils
{
    class IWorkerThread : public IVirtualDestroy
    {
    public:
        static constexpr Platform::dword c_infinite = 0xFFFFFFFF;

        virtual void Exec(const boost::function<void ()>& f) = 0;
        virtual bool ExecSync(const boost::function<void ()>& f, Platform::dword timeoutMs) = 0;
    };

    std::unique_ptr<IWorkerThread> CreateWorkerThread(const std::string& name);

    void ExecOnBackgroundThread(const boost::function<void ()>& fn);
}
