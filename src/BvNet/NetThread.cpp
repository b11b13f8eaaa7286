#include "BvNet/NetThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "BvNet/ReactorCheck.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/HostSignals.h"
#include "Platform/StreamSlots.h"
#include "Platform/ThreadStartError.h"
#include "Utils/ExitGate.h"
#include "Utils/ThreadSyncEvent.h"
#include "iCore/IdleWatch.h"

namespace
{
    // How long the network thread watches for work at most before it blocks (iCore/IdleWatch.h).
    constexpr auto c_maxIdleWatch = std::chrono::microseconds(30);
    // The longest the network thread blocks at once. Another thread's post or stop wakes it by a
    // call to epoll_ctl whose failure asio ignores: work posted then waits this long at most.
    constexpr auto c_longestBlock = std::chrono::milliseconds(250);
}

namespace BvNet
{
    namespace
    {
        thread_local NetThread* t_current = nullptr;

        // Guards every network thread's reference count together with its retirement marks, so
        // that "last reference gone" and "retired" are decided once, by one side.
        std::mutex g_refMutex;

        // How long ManualShutdown and the helper wait for a thread's end (ms).
        std::atomic<std::chrono::milliseconds::rep> g_stopLimitMs{5000};

        std::chrono::milliseconds StopLimit()
        {
            return std::chrono::milliseconds(g_stopLimitMs.load());
        }
    }

    // The singleton and the threads shut down while still referenced. Never destroyed: a helper or
    // a thread let go may still use it after the exit's step (AtExit) has run.
    class NetThread::Registry
    {
    public:
        static Registry& Get()
        {
            static Registry* const g_registry = new Registry;
            static const AtExit g_atExit;  // made with the registry: its end is the exit's step
            return *g_registry;
        }

        // Stops and deletes a retired thread whose last reference went, on a helper thread of its
        // own: the caller (a message thread, or the network thread itself) never waits for a join.
        // The thread stays listed as retired until it has ended or been let go.
        void Reap(NetThread* t)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++reaping;
            }
            const Platform::HostSignalsBlocked blocked;
            try
            {
                std::thread([this, t]() {
                    const bool stopped = StopOrLetGo(*t, StopLimit());
                    std::lock_guard<std::mutex> lock(mutex);
                    retired.erase(std::remove(retired.begin(), retired.end(), t), retired.end());
                    if (stopped)
                        delete t;  // already stopped: nothing left to wait for
                    else
                        letGo.push_back(t);
                    --reaping;
                    reapedCond.notify_all();
                }).detach();
            }
            catch (const std::system_error& e)
            {
                // No helper (the process cap reached): the retired thread stays as it is, idle,
                // until the exit releases it.
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    --reaping;
                    reapedCond.notify_all();
                }
                {
                    std::lock_guard<std::mutex> refLock(g_refMutex);
                    t->m_reaping = false;
                }
                t->m_log->Add(*BvLogV2::g_warning, "Can't start the thread that stops it: {}; it stays until the exit",
                              e.what());
            }
        }

        // Stops 't' within 'limit'; false (with the error) when it still runs: the caller keeps it.
        static bool StopOrLetGo(NetThread& t, std::chrono::milliseconds limit)
        {
            if (t.StopWithin(limit))
                return true;
            t.LetThreadGo();
            t.m_log->Add(*BvLogV2::g_error, "{}", Utils::LetGoText(t.Name(), limit));
            return false;
        }

        // The process's exit: the helpers first, then the threads nobody uses, all by one deadline.
        void StopAll(std::chrono::milliseconds limit)
        {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            std::unique_lock<std::mutex> lock(mutex);
            // A helper that does not end in time lets its thread go by its own stop limit.
            (void)reapedCond.wait_until(lock, deadline, [this]() { return reaping == 0; });
            if (service)
                ReleaseAtExit(service.release(), deadline);
            for (NetThread* t : retired)
                ReleaseAtExit(t, deadline);
            retired.clear();
        }

        std::mutex mutex;  // serialises Instance() and ManualShutdown(); see the lock order in the header
        std::unique_ptr<NetThread> service;
        bool onceCreated = false;
        std::vector<NetThread*> retired;
        std::vector<NetThread*> letGo;  // threads that did not stop in time: kept, reachable, for good
        int reaping = 0;  // helper threads still stopping a retired thread
        std::condition_variable reapedCond;

    private:
        struct AtExit
        {
            ~AtExit() { StopAllAtExit(Utils::ExitGate::Process().TimeLeft()); }
        };

        // Under the mutex. A thread with references (or a helper's) stays as it is.
        void ReleaseAtExit(NetThread* t, std::chrono::steady_clock::time_point deadline)
        {
            bool idle = false;
            {
                std::lock_guard<std::mutex> refLock(g_refMutex);
                idle = t->SafeRefCount() == 0 && !t->m_reaping;
                t->m_reaping = true;
            }
            if (!idle)
                return;
            using std::chrono::milliseconds;
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
            if (StopOrLetGo(*t, std::max(left, milliseconds(0))))
                delete t;
            else
                letGo.push_back(t);
        }
    };

    void NetThread::SetStopLimit(std::chrono::milliseconds limit)
    {
        g_stopLimitMs.store(limit.count());
    }

    void NetThread::StopAllAtExit(std::chrono::milliseconds limit)
    {
        Registry::Get().StopAll(limit);
    }

    Utils::SafeRef<NetThread> NetThread::Instance()
    {
        Registry& r = Registry::Get();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.service && !r.onceCreated)
        {
            r.service.reset(new NetThread());
            r.onceCreated = true;
        }
        if (!r.service)
            ESS_HALT("g_service && \"Get NetThread instance after destroy\"");
        return Utils::SafeRef<NetThread>(r.service.get());
    }

    void NetThread::ManualShutdown(bool allowRecreate)
    {
        Registry& r = Registry::Get();
        std::unique_ptr<BvLogV2::Log> retiredLog;
        int users = 0;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            std::unique_ptr<NetThread> t(r.service.release());
            if (t)
            {
                {
                    std::lock_guard<std::mutex> refLock(g_refMutex);
                    users = t->SafeRefCount();
                    if (users != 0)
                        t->m_retired = true;
                }
                if (users != 0)
                {
                    retiredLog.reset(new BvLogV2::Log(*t->m_log));
                    r.retired.push_back(t.release());
                }
                // An unused thread stops here, under the lock: nothing can be creating an engine
                // on it (that would hold a reference). One that does not end in time is let go.
                if (t && !Registry::StopOrLetGo(*t, StopLimit()))
                    r.letGo.push_back(t.release());
                t.reset();
            }
            if (allowRecreate)
                r.onceCreated = false;
        }
        if (retiredLog)
            retiredLog->Add(*BvLogV2::g_warning,
                            "Shut down while {} references to it remain; it stops when the last one goes", users);
    }

    Utils::SafeRef<NetThread> NetThread::Current()
    {
        ESS_ASSERT(t_current);
        return Utils::SafeRef<NetThread>(t_current);
    }

    boost::asio::io_context& NetThread::CurrentIoService()
    {
        ESS_ASSERT(t_current);
        return *t_current->GetIoServ();
    }

    void NetThread::PrepareRegistry()
    {
        Registry::Get();
    }

    int NetThread::RetiredCount()
    {
        Registry& r = Registry::Get();
        std::lock_guard<std::mutex> lock(r.mutex);
        return static_cast<int>(r.retired.size());
    }

    void NetThread::IncSafeRef(Utils::BaseSafeRef* ref) const
    {
        std::lock_guard<std::mutex> refLock(g_refMutex);
        SafeRefServer::IncSafeRef(ref);
    }

    void NetThread::DecSafeRef(Utils::BaseSafeRef* ref) const
    {
        bool reap = false;
        {
            std::lock_guard<std::mutex> refLock(g_refMutex);
            SafeRefServer::DecSafeRef(ref);
            if (m_retired && !m_reaping && SafeRefCount() == 0)
            {
                m_reaping = true;
                reap = true;
            }
        }
        if (reap)
            Registry::Get().Reap(const_cast<NetThread*>(this));
    }

    NetThread::NetThread()
        : Platform::Thread("NetThread"), m_startEvent(boost::make_shared<Utils::ThreadSyncEvent>(true)),
          m_log(new BvLogV2::Log(BvLogV2::RootNode(), "NetThread"))
    {
        const CreateSslFn& createSsl = GetCreatesSslFnInstance();
        if (createSsl)
            m_sslThread.reset(createSsl(boost::bind(&NetThread::GetIoServ, this)));
        if (const int error = StartThread(InheritPriority); error != 0)
        {
            m_startEvent->Abandon();
            Platform::RaiseThreadStartError(Name(), error);
        }
        m_startEvent->Wait(Utils::ThreadSyncEvent::c_infinite);
        std::string failure;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            failure = m_startFailure;
            ESS_ASSERT(m_pIoService != 0 || !failure.empty());
        }
        if (failure.empty())
            return;
        WaitThreadEnd();
        ESS_THROW(Platform::ThreadStartError, "Can't start thread " + Name() + ": " + failure);
    }

    NetThread::~NetThread()
    {
        Stop();
    }

    void NetThread::Stop()
    {
        StopLoop();
        WaitThreadEnd();
    }

    bool NetThread::StopWithin(std::chrono::milliseconds limit)
    {
        StopLoop();
        return WaitThreadEndWithin(limit);
    }

    void NetThread::StopLoop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pIoService != nullptr)
            m_pIoService->stop();
    }

    boost::asio::io_context& NetThread::GetIoService()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ESS_ASSERT(m_pIoService);
        return *m_pIoService;
    }

    boost::asio::io_context* NetThread::GetIoServ()
    {
        ESS_ASSERT(m_pIoService);
        return m_pIoService;
    }

    ISslNetThread& NetThread::GetSslNetThread()
    {
        ESS_ASSERT(m_sslThread);
        return *m_sslThread;
    }

    const ISslNetThread& NetThread::GetSslNetThread() const
    {
        ESS_ASSERT(m_sslThread);
        return *m_sslThread;
    }

    bool NetThread::IsCurrent() const
    {
        return t_current == this;
    }

    NetThread::CreateSslFn& NetThread::GetCreatesSslFnInstance()
    {
        static CreateSslFn* const g_fn = new CreateSslFn;  // never destroyed
        return *g_fn;
    }

    void NetThread::OnServiceStarted(boost::asio::io_context* io)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pIoService = io;
        }
        Utils::ThreadSyncEvent::Ready(m_startEvent);
    }

    void NetThread::RunLoop(boost::asio::io_context& io)
    {
        // Out of work, the loop polls (a non-blocking turn of the reactor) for the idle watch
        // before it blocks: the next event of an exchange then costs no wake-up of this thread.
        // The network thread's own work between events is brief (a read handed on, a write), so in
        // an exchange its next event comes soon or it is woken anyway; in a steady stream its long
        // watches (each turn a poll of the reactor) were its largest cost.
        iCore::IdleWatch watch(c_maxIdleWatch);
        for (;;)
        {
            if (io.poll() != 0)
                continue;
            if (io.stopped())
                return;
            const auto idleSince = iCore::IdleWatch::Clock::now();
            if (watch.WatchFor(idleSince, 1, [&io]() { return io.poll() != 0 || io.stopped(); }))
                continue;
            if (io.run_one_for(c_longestBlock) != 0)
                watch.Slept(iCore::IdleWatch::Clock::now() - idleSince);
            else if (io.stopped())
                return;
        }
    }

    void NetThread::run()
    {
        t_current = this;
        std::optional<boost::asio::io_context> context;
        std::string failure;
        try
        {
            context.emplace(1);
            // asio makes its reactor (epoll, eventfd, timerfd) with the first timer or socket of
            // the context: made here, off the standard streams' numbers (Platform/StreamSlots.h).
            const Platform::StandardSlotsHeld held;
            boost::asio::steady_timer reactor(*context);
            // A reactor whose wake-up or timer epoll does not watch could never be woken by
            // another thread, or never expire a timer: a failure of the start as well.
            failure = ReactorWatchError(*context);
        }
        catch (const std::exception& e)
        {
            failure = e.what();
        }
        if (!failure.empty())
        {
            // No descriptors (or memory) for the reactor: the start fails, the creator says why.
            context.reset();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_startFailure = failure;
            }
            Utils::ThreadSyncEvent::Ready(m_startEvent);
            return;
        }
        boost::asio::io_context& io = *context;
        auto work = boost::asio::make_work_guard(io);
        boost::asio::post(io, [this, &io]() { OnServiceStarted(&io); });
        try
        {
            RunLoop(io);
        }
        catch (const std::exception& e)
        {
            ESS_HALT(std::string("Type=") + typeid(e).name() + " " + e.what());
        }
        catch (...)
        {
            ESS_HALT("Unknown exception");
        }
        work.reset();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pIoService = nullptr;
        }
        // The context goes here, on this thread: handlers still queued are destroyed unrun.
    }
}
