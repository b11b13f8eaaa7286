#include "Utils/ThreadRunFn.h"

#include <chrono>
#include <mutex>

#include <boost/make_shared.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformThread.h"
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
            m_startEvent = boost::make_shared<Utils::ThreadSyncEvent>(true);
            StartThread(InheritPriority);
            m_startEvent->Wait(Utils::ThreadSyncEvent::c_infinite);
        }

        ~Runner() override
        {
            WaitThreadEnd();
        }

    private:
        void run() override
        {
            Utils::FuncRAII end([this]()
                {
                    if (m_endFn)
                        m_endFn();
                });
            Utils::ThreadSyncEvent::Ready(m_startEvent);
            m_fn();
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
        std::timed_mutex mutex;
        mutex.lock();

        const auto limit = std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
        std::unique_ptr<IVirtualDestroy> watcher = CreateThreadRunFn([&mutex, limit, &onError]()
            {
                if (mutex.try_lock_for(limit))
                {
                    mutex.unlock();
                    return;
                }
                ESS_ASSERT(onError);
                onError();
            }, "RunWithTimeout");

        {
            FuncRAII unlock([&mutex]() { mutex.unlock(); });
            fn();
        }
        watcher.reset();
    }
}
