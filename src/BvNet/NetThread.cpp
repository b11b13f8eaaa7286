#include "BvNet/NetThread.h"

#include <algorithm>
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
    }

    // The singleton and the threads shut down while still referenced.
    class NetThread::Registry
    {
    public:
        static Registry& Get()
        {
            static Registry registry;
            return registry;
        }

        ~Registry()
        {
            // Process exit: threads being stopped finish first; a thread still used by live
            // objects is left running (its objects may still be destroyed late); the others are
            // stopped.
            std::unique_lock<std::mutex> lock(mutex);
            reapedCond.wait(lock, [this]() { return reaping == 0; });
            if (service)
                ReleaseAtExit(service.release());
            for (NetThread* t : retired)
                ReleaseAtExit(t);
            retired.clear();
        }

        // Stops and deletes a retired thread whose last reference went, on a helper thread of its
        // own: the caller (a message thread, or the network thread itself) never waits for a join.
        // The thread stays listed as retired until it has ended.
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
                    t->Stop();
                    std::lock_guard<std::mutex> lock(mutex);
                    retired.erase(std::remove(retired.begin(), retired.end(), t), retired.end());
                    delete t;  // already stopped: nothing left to wait for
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

        std::mutex mutex;  // serialises Instance() and ManualShutdown(); see the lock order in the header
        std::unique_ptr<NetThread> service;
        bool onceCreated = false;
        std::vector<NetThread*> retired;
        int reaping = 0;  // helper threads still stopping a retired thread
        std::condition_variable reapedCond;

    private:
        static void ReleaseAtExit(NetThread* t)
        {
            bool idle = false;
            {
                std::lock_guard<std::mutex> refLock(g_refMutex);
                idle = t->SafeRefCount() == 0 && !t->m_reaping;
                t->m_reaping = true;
            }
            if (idle)
                delete t;
        }
    };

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
                // on it (that would hold a reference).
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
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_pIoService != nullptr)
                m_pIoService->stop();
        }
        WaitThreadEnd();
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
