#pragma once
// The worker behind Utils::CreateWorkerThread (see BackgroundThread.h for the contract).
//
// Jobs travel through one MutexedQueue; the stop request is the last job it takes (the queue is
// closed with it), so every job queued before it runs and nothing after it is accepted.
// m_stop is touched only on the worker thread; m_id is written before the start-up job signals.

#include <memory>
#include <string>

#include "Platform/PlatformThread.h"
#include "Utils/BackgroundThread.h"
#include "Utils/MutexedQueue.h"

namespace Utils
{
    namespace detail
    {
        class WorkerThread : public IWorkerThread
        {
        public:
            using Job = boost::function<void ()>;

            explicit WorkerThread(const std::string& name);
            ~WorkerThread() override;  // not from one of its own jobs

            void Exec(const Job& f) override;
            bool ExecSync(const Job& f, Platform::dword timeoutMs) override;

            // From the start of the destruction on (the queue takes no more jobs).
            bool Stopping() const { return m_queue.Closed(); }

        private:
            bool RunSync(const Job& f, Platform::dword timeoutMs);
            void Body();

            bool m_stop = false;
            MutexedQueue<Job> m_queue;
            Platform::Thread::ThreadID m_id = nullptr;
            std::unique_ptr<IVirtualDestroy> m_thread;
        };
    }
}
