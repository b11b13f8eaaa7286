#include "BvNet/NetThread.h"

#include <algorithm>
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/ThreadSyncEvent.h"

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
            // Process exit: a thread still used by live objects is left running (its objects may
            // still be destroyed late); the others are stopped.
            std::lock_guard<std::mutex> lock(mutex);
            if (service)
                ReleaseAtExit(service.release());
            for (NetThread* t : retired)
                ReleaseAtExit(t);
            retired.clear();
        }

        // Threads retired earlier whose last reference went on their own thread.
        void TakeIdleRetired(std::vector<NetThread*>& out)
        {
            std::lock_guard<std::mutex> refLock(g_refMutex);
            for (auto i = retired.begin(); i != retired.end();)
            {
                NetThread* t = *i;
                if (t->SafeRefCount() != 0 || t->m_reaping)
                {
                    ++i;
                    continue;
                }
                t->m_reaping = true;
                out.push_back(t);
                i = retired.erase(i);
            }
        }

        void Forget(const NetThread* t)
        {
            std::lock_guard<std::mutex> lock(mutex);
            retired.erase(std::remove(retired.begin(), retired.end(), t), retired.end());
        }

        std::mutex mutex;  // serialises Instance() and ManualShutdown()
        std::unique_ptr<NetThread> service;
        bool onceCreated = false;
        std::vector<NetThread*> retired;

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
        std::vector<NetThread*> idle;
        Utils::SafeRef<NetThread> result;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            r.TakeIdleRetired(idle);
            if (!r.service && !r.onceCreated)
            {
                r.service.reset(new NetThread());
                r.onceCreated = true;
            }
            if (!r.service)
                ESS_HALT("g_service && \"Get NetThread instance after destroy\"");
            result = Utils::SafeRef<NetThread>(r.service.get());
        }
        for (NetThread* t : idle)
            delete t;
        return result;
    }

    void NetThread::ManualShutdown(bool allowRecreate)
    {
        Registry& r = Registry::Get();
        std::vector<NetThread*> idle;
        std::unique_ptr<BvLogV2::Log> retiredLog;
        int users = 0;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            r.TakeIdleRetired(idle);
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
        for (NetThread* t : idle)
            delete t;
        if (retiredLog)
            retiredLog->Add(*BvLogV2::g_warning,
                            "Shut down while {} references to it remain; it stops when the last one goes", users);
    }

    Utils::SafeRef<NetThread> NetThread::Current()
    {
        ESS_ASSERT(t_current);
        return Utils::SafeRef<NetThread>(t_current);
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
            // A thread cannot stop itself: when its own last user goes on it, the next
            // Instance() or ManualShutdown() (or the process exit) stops it.
            if (m_retired && !m_reaping && SafeRefCount() == 0 && t_current != this)
            {
                m_reaping = true;
                reap = true;
            }
        }
        if (!reap)
            return;
        Registry::Get().Forget(this);
        delete this;
    }

    NetThread::NetThread()
        : Platform::Thread("NetThread"), m_startEvent(boost::make_shared<Utils::ThreadSyncEvent>(true)),
          m_log(new BvLogV2::Log(BvLogV2::RootNode(), "NetThread"))
    {
        const CreateSslFn& createSsl = GetCreatesSslFnInstance();
        if (createSsl)
            m_sslThread.reset(createSsl(boost::bind(&NetThread::GetIoServ, this)));
        StartThread(InheritPriority);
        m_startEvent->Wait(Utils::ThreadSyncEvent::c_infinite);
        std::lock_guard<std::mutex> lock(m_mutex);
        ESS_ASSERT(m_pIoService != 0);
    }

    NetThread::~NetThread()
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
        static CreateSslFn fn;
        return fn;
    }

    void NetThread::OnServiceStarted(boost::asio::io_context* io)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pIoService = io;
        }
        Utils::ThreadSyncEvent::Ready(m_startEvent);
    }

    void NetThread::run()
    {
        t_current = this;
        boost::asio::io_context io(1);
        auto work = boost::asio::make_work_guard(io);
        boost::asio::post(io, [this, &io]() { OnServiceStarted(&io); });
        try
        {
            io.run();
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
