#include "Utils/BackgroundThreadImpl.h"

#include <atomic>

#include <boost/make_shared.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ThreadRunFn.h"
#include "Utils/ThreadSyncEvent.h"

namespace Utils
{
    namespace
    {
        using Job = boost::function<void ()>;

        // What a synchronous caller waits on: signalled once, when its job has run or was dropped.
        struct SyncState
        {
            ThreadSyncEvent m_event{false};  // unbound: a dropped job may release it on any thread
            std::atomic<bool> m_ran{false};
        };

        // The queued part of a synchronous call, shared by the copies of its job. Its last copy
        // releases the caller if the job never ran (dropped with the queue or refused by it).
        class SyncCall
        {
        public:
            SyncCall(boost::shared_ptr<SyncState> state, const Job& f) : m_state(std::move(state)), m_f(f) {}
            SyncCall(const SyncCall&) = delete;
            SyncCall& operator=(const SyncCall&) = delete;

            ~SyncCall()
            {
                if (!m_released)
                    Release(false);
            }

            void Run()
            {
                struct Releaser
                {
                    SyncCall& call;
                    bool ran = false;
                    ~Releaser() { call.Release(ran); }
                } releaser{*this};
                m_f();
                releaser.ran = true;
            }

        private:
            void Release(bool ran)
            {
                m_released = true;
                m_state->m_ran.store(ran, std::memory_order_release);
                m_state->m_event.Ready();
            }

            boost::shared_ptr<SyncState> m_state;
            Job m_f;
            bool m_released = false;
        };
    }

    namespace detail
    {
        WorkerThread::WorkerThread(const std::string& name)
        {
            m_thread = CreateThreadRunFn([this]() { Body(); }, name);
            RunSync([]() {}, c_infinite);
        }

        WorkerThread::~WorkerThread()
        {
            m_queue.PutAndClose([this]() { m_stop = true; });
            m_thread.reset();
        }

        void WorkerThread::Exec(const Job& f)
        {
            ESS_ASSERT(f);
            m_queue.Put(f);
        }

        bool WorkerThread::ExecSync(const Job& f, Platform::dword timeoutMs)
        {
            ESS_ASSERT(f);
            if (m_id == Platform::Thread::GetCurrentThreadID())
            {
                f();
                return true;
            }
            return RunSync(f, timeoutMs);
        }

        bool WorkerThread::RunSync(const Job& f, Platform::dword timeoutMs)
        {
            auto state = boost::make_shared<SyncState>();
            auto call = boost::make_shared<SyncCall>(state, f);
            if (!m_queue.Put([call]() { call->Run(); }))
                return false;
            call.reset();  // the queue's copy is the only one left
            return state->m_event.Wait(timeoutMs) && state->m_ran.load(std::memory_order_acquire);
        }

        void WorkerThread::Body()
        {
            m_id = Platform::Thread::GetCurrentThreadID();
            while (!m_stop)
            {
                boost::optional<Job> job = m_queue.Get(MutexedQueue<Job>::c_infinite);
                (*job)();
            }
        }
    }

    std::unique_ptr<IWorkerThread> CreateWorkerThread(const std::string& name)
    {
        return std::make_unique<detail::WorkerThread>(name);
    }

    void ExecOnBackgroundThread(const boost::function<void ()>& fn)
    {
        // Made once, by the first caller (others wait for it); never destroyed.
        static IWorkerThread* const g_pThread = CreateWorkerThread("UtilsBackThread").release();
        g_pThread->Exec(fn);
    }
}
