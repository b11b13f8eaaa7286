/*
 * Runs functions on a target thread through the run function its owner supplied. RunSync, unless
 * already on that thread, enters the pair of threads in the process-wide detector, posts a wrapped
 * job through RunAsync and waits on an event. The job runs the function, takes the pair out again
 * and signals the event. Jobs share the context's alive flag and hold no pointer to the context,
 * so they may outlive it.
 */
#include "Utils/ThreadContext.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/FuncRAII.h"
#include "Utils/ThreadNames.h"
#include "Utils/ThreadSyncEvent.h"

namespace
{
    using ThreadID = Utils::ThreadContext::ThreadID;
    using Block = std::pair<ThreadID, ThreadID>;

    // For a thread named "main" whose id prints as 42 this gives "main (42)", and just "42" for
    // one without a name. It takes the name table's lock.
    std::string Describe(ThreadID id)
    {
        const std::string idText = Platform::Thread::ThreadIdToStr(id);
        const std::string name = Utils::ThreadNames::Instance().ThreadName(id);
        if (name.empty())
            return idText;
        return name + " (" + idText + ")";
    }

    // The blocks of all synchronous runs in progress: (waiting thread, target thread).
    class DeadlockDetector
    {
    public:
        // Both searches and the insertion happen under one lock, so of two threads that start to
        // wait for each other at the same moment, the second surely sees the first. With (A, B)
        // present, a call for B waiting on A finds the reversed pair and ends in "Deadlock
        // detected".
        void Register(ThreadID waiting, ThreadID target)
        {
            const char* failure = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (Find(Block(waiting, target)) != m_blocks.end())
                    failure = "duplicate";
                else if (Find(Block(target, waiting)) != m_blocks.end())
                    failure = "Deadlock detected";
                else
                    m_blocks.emplace_back(waiting, target);
            }
            // Asserted outside the lock: the fatal path may run code that asks the detector.
            if (failure != nullptr)
                ESS_HALT(std::string(failure) + "; " + Describe(waiting) + " -> " + Describe(target));
        }

        void Unregister(const Block& block)
        {
            int i = -1;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                auto it = Find(block);
                if (it != m_blocks.end())
                {
                    // The position only tells the assertion below that the pair was found; -1
                    // means it was never registered or is already gone.
                    i = static_cast<int>(it - m_blocks.begin());
                    m_blocks.erase(it);
                }
            }
            ESS_ASSERT(i >= 0);
        }

        int Count()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return static_cast<int>(m_blocks.size());
        }

    private:
        // The caller must hold m_mutex, and use the iterator only while it does.
        std::vector<Block>::iterator Find(const Block& block)
        {
            return std::find(m_blocks.begin(), m_blocks.end(), block);
        }

        std::mutex m_mutex;
        std::vector<Block> m_blocks;
    };

    // Made on first use and never destroyed: threads still running at exit may unblock.
    DeadlockDetector& Detector()
    {
        static DeadlockDetector* p = new DeadlockDetector();
        return *p;
    }
}

namespace Utils
{
    ThreadContext::ThreadContext(const RunFn& runInThreadFn, bool isCurrent, boost::optional<ThreadID> id)
    {
        ESS_ASSERT(runInThreadFn);
        // The flag and the run function must be set before the id is settled, because
        // GetRunThreadId posts a job through both.
        m_alive = boost::make_shared<std::atomic<bool>>(true);
        m_runFn = runInThreadFn;
        if (id)
            m_id = id;
        else if (isCurrent)
            m_id = Platform::Thread::GetCurrentThreadID();
        else
            m_id = GetRunThreadId();
    }

    // The known id is taken over, not asked for again, so copying never waits for the target
    // thread. With a flag of its own, the copy's jobs survive the end of the original.
    ThreadContext::ThreadContext(const ThreadContext& other)
        : m_alive(boost::make_shared<std::atomic<bool>>(true)), m_runFn(other.m_runFn), m_id(other.m_id)
    {
    }

    ThreadContext& ThreadContext::operator=(const ThreadContext& other)
    {
        // Without this test, assigning a context to itself would drop its own pending jobs.
        if (this == &other)
            return *this;
        // Jobs posted through this object so far are dropped, as on destruction.
        m_alive->store(false);
        // A new flag is needed: setting the old one back to true would revive the jobs just
        // dropped, since they still hold it.
        m_alive = boost::make_shared<std::atomic<bool>>(true);
        m_runFn = other.m_runFn;
        m_id = other.m_id;
        return *this;
    }

    ThreadContext::~ThreadContext()
    {
        // This does not wait: a job that has already passed its check of the flag goes on running.
        m_alive->store(false);
    }

    bool ThreadContext::IsCurrent() const
    {
        ESS_ASSERT(m_id);
        return Platform::Thread::GetCurrentThreadID() == *m_id;
    }

    ThreadContext::ThreadID ThreadContext::TargetThreadId() const
    {
        ESS_ASSERT(m_id);
        return *m_id;
    }

    void ThreadContext::RunAsync(const boost::function<void ()>& fn, int delayMs) const
    {
        ESS_ASSERT(fn);
        // The local copy lets the job capture the flag itself; naming m_alive in the lambda would
        // capture the context's address instead. The flag is read on the target thread when the
        // job starts, not when it is posted.
        boost::shared_ptr<std::atomic<bool>> alive = m_alive;
        m_runFn([alive, fn]() { if (alive->load()) fn(); }, delayMs);
    }

    void ThreadContext::RunSync(const boost::function<void ()>& fn, Platform::dword timeoutMs) const
    {
        ESS_ASSERT(fn);
        // A post followed by a wait would block the very thread that has to run the job.
        if (IsCurrent())
        {
            fn();
            return;
        }
        RunSyncImpl(fn, timeoutMs);
    }

    // Unlike RunSync it works while m_id is still unset; no pair is registered then, as the target
    // is unknown.
    void ThreadContext::RunSyncImpl(const boost::function<void ()>& fn, Platform::dword timeout) const
    {
        ESS_ASSERT(fn);
        boost::function<void ()> unblock;
        if (m_id)
            unblock = RegisterBlock(Platform::Thread::GetCurrentThreadID(), *m_id);

        // Shared by the waiter and the job, so the job can still signal it after the waiter has
        // left this function.
        auto event = boost::make_shared<ThreadSyncEvent>(true);
        RunAsync([fn, event, unblock]()
            {
                // The block goes before the waiter wakes, also when fn throws.
                FuncRAII done([&]()
                    {
                        // If the event came first, the woken waiter could start its next run to
                        // the same target while the old pair was still registered, which is the
                        // fatal "duplicate".
                        if (unblock)
                            unblock();
                        ThreadSyncEvent::Ready(event);
                    });
                fn();
            }, 0);

        ESS_ASSERT(event->Wait(timeout));
    }

    // Called during construction with m_id unset, so it goes straight to RunSyncImpl. The target
    // must be able to run jobs while the caller waits, as there is no time limit. The target
    // thread writes the id into the shared cell before the event is signalled, and the caller
    // reads it afterwards.
    ThreadContext::ThreadID ThreadContext::GetRunThreadId() const
    {
        auto id = boost::make_shared<ThreadID>(nullptr);
        RunSyncImpl([id]() { *id = Platform::Thread::GetCurrentThreadID(); }, ThreadSyncEvent::c_infinite);
        return *id;
    }

    // The returned action holds the pair by value and may run on another thread, as it does in
    // RunSyncImpl. It must run once: a second call finds no pair and is fatal.
    boost::function<void ()> ThreadContext::RegisterBlock(ThreadID waiting, ThreadID target)
    {
        Detector().Register(waiting, target);
        const Block block(waiting, target);
        return [block]() { Detector().Unregister(block); };
    }

    int ThreadContext::BlockCount()
    {
        return Detector().Count();
    }
}
