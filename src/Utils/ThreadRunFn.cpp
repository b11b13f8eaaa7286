/*
 * Runs a function on a new thread tied to an object: creating the object returns once the thread
 * has begun, and destroying it waits for the thread to end. RunWithTimeout uses such a thread as a
 * watcher while the function itself runs on the calling thread. The function is not interrupted at
 * the limit; the watcher only calls onError, and the call returns after both have finished.
 */
#include "Utils/ThreadRunFn.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <boost/make_shared.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformThread.h"
#include "Platform/ThreadStartError.h"
#include "Utils/FuncRAII.h"
#include "Utils/ThreadSyncEvent.h"

namespace
{
    class Runner : public Utils::IVirtualDestroy, private Platform::Thread
    {
    public:
        Runner(const boost::function<void ()>& fn, const std::string& name, const boost::function<void ()>& endFn)
            : Platform::Thread(name), m_fn(fn), m_endFn(endFn)
        {
            ESS_ASSERT(fn);
            // Made before the thread starts, because run() signals it first of all.
            m_startEvent = boost::make_shared<Utils::ThreadSyncEvent>(true);
            if (const int error = StartThread(InheritPriority); error != 0)
            {
                m_startEvent->Abandon();
                Platform::RaiseThreadStartError(Name(), error);
            }
            m_startEvent->Wait(Utils::ThreadSyncEvent::c_infinite);
        }

        ~Runner() override
        {
            // The wait belongs in this destructor: run() uses the members declared here, and they
            // are destroyed as soon as this body ends.
            WaitThreadEnd();
        }

    private:
        void run() override
        {
            // Signalled before the function is called, so the constructor waits for the start of
            // the thread and not for the work.
            Utils::ThreadSyncEvent::Ready(m_startEvent);
            // Caught and rethrown rather than left to a scope guard: an exception that no handler
            // takes may end the process without unwinding, and the end function must run first.
            try
            {
                m_fn();
            }
            catch (...)
            {
                RunEnd();
                throw;
            }
            RunEnd();
        }

        void RunEnd()
        {
            if (m_endFn)
                m_endFn();
        }

        const boost::function<void ()> m_fn;
        const boost::function<void ()> m_endFn;
        boost::shared_ptr<Utils::ThreadSyncEvent> m_startEvent;
    };
}

namespace Utils
{
    std::unique_ptr<IVirtualDestroy> CreateThreadRunFn(const boost::function<void ()>& fn,
                                                       const std::string& name,
                                                       const boost::function<void ()>& endFn)
    {
        return std::make_unique<Runner>(fn, name.empty() ? std::string("ThreadRunFn") : name, endFn);
    }

    void RunWithTimeout(const boost::function<void ()>& fn, int timeoutMs, const boost::function<void ()>& onError)
    {
        ESS_ASSERT(fn);
        // The watcher waits for "fn has returned"; each side locks and unlocks on its own thread.
        std::mutex mutex;
        std::condition_variable cond;
        bool done = false;

        // A negative time counts as 0: the watcher then checks once whether the function is done
        // and otherwise reports at once.
        const auto limit = std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
        std::unique_ptr<IVirtualDestroy> watcher = CreateThreadRunFn([&]()
            {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    // The condition is tested before the first wait, so a function that finished
                    // before the watcher got here is not missed.
                    if (cond.wait_for(lock, limit, [&done]() { return done; }))
                        return;
                }
                // The lock is released by now, so a slow onError does not hold up the function's
                // own finishing step.
                ESS_ASSERT(onError);
                onError();
            }, "RunWithTimeout");

        {
            // Runs also when fn throws. The watcher's destructor then waits for a thread that has
            // been told to stop, not for the rest of the limit.
            FuncRAII finished([&]()
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    done = true;
                    cond.notify_all();
                });
            fn();
        }
        // Waits for the watcher, and for onError if it is running; its lambda refers to the locals
        // above, which must outlive it.
        watcher.reset();
    }
}
