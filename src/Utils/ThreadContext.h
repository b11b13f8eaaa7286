#pragma once
// A copyable handle that runs functions on one particular thread.
//
// The thread's owner supplies the run function: called with a job and a delay in milliseconds, it
// must arrange for the job to run on the target thread after that delay and return at once.
// RunAsync posts; RunSync posts and waits (fatal on time-out), or runs at once when called on the
// target thread. Each context object has its own alive flag: jobs it posted that have not started
// when it is destroyed are skipped (a copy posts with its own flag).
//
// Every synchronous run from one thread to another is registered with the process-wide deadlock
// detector while it lasts; a run whose target is itself waiting for the caller is the fatal
// assertion "Deadlock detected; <waiting thread> -> <target thread>". Only direct pairs are seen.

#include <atomic>

#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "Platform/PlatformThread.h"
#include "Platform/PlatformTypes.h"

namespace Utils
{
    class ThreadContext
    {
    public:
        using ThreadID = Platform::Thread::ThreadID;
        using RunFn = boost::function<void (const boost::function<void ()>&, int)>;

        // id given: the target thread; else the caller when isCurrent; else the target is asked
        // (a synchronous run without limit).
        ThreadContext(const RunFn& runInThreadFn, bool isCurrent,
                      boost::optional<ThreadID> id = boost::none);
        ThreadContext(const ThreadContext& other);
        ThreadContext& operator=(const ThreadContext& other);
        ~ThreadContext();

        bool IsCurrent() const;
        ThreadID TargetThreadId() const;

        void RunAsync(const boost::function<void ()>& fn, int delayMs = 0) const;
        // timeoutMs 0xFFFFFFFF waits without limit.
        void RunSync(const boost::function<void ()>& fn, Platform::dword timeoutMs) const;

        // Registers waiting -> target; returns the action that removes the block again.
        static boost::function<void ()> RegisterBlock(ThreadID waiting, ThreadID target);
        // Number of registered blocks (tests).
        static int BlockCount();

    private:
        void RunSyncImpl(const boost::function<void ()>& fn, Platform::dword timeoutMs) const;
        ThreadID GetRunThreadId() const;

        boost::shared_ptr<std::atomic<bool>> m_alive;
        RunFn m_runFn;
        boost::optional<ThreadID> m_id;
    };
}
