#pragma once
// The worker pool of a message thread: tasks (posted messages) that run on up to m_maxThreads pool
// threads instead of on the message thread.
//
// A pool thread is created only when a task finds every existing one busy; a busy thread refuses
// new tasks without blocking anyone, and queued tasks are handed out strictly from the front.
// When no thread can be started (the process cap reached) while other workers run, the task stays
// queued: a worker that comes free (or one started at a later Schedule) takes it. When no worker
// runs and none can be started, nobody would take it: Schedule returns the system's error and the
// task is deleted unexecuted (the caller says so; the text is Platform::ThreadStartErrorText's).
// Tasks run on pool threads, not on their destination's thread: they must be safe to run there.
// Schedule and RemoveTasksFor may be called from any thread. Destroying the pool joins its
// threads; tasks still queued are deleted unexecuted.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/PlatformThread.h"
#include "Utils/SafeRef.h"
#include "iCore/IMsgProcessorErrorHook.h"
#include "iCore/iCoreFwd.h"

namespace iCore
{
    class ThreadPoolThread;

    class ThreadPool
    {
    public:
        ThreadPool(int maxThreads, Platform::Thread::Priority priority);
        ~ThreadPool();
        ThreadPool(const ThreadPool&) = delete;
        ThreadPool& operator=(const ThreadPool&) = delete;

        // 0 when a worker has the task or will take it; else the error of the worker that could not
        // start (the task deleted). Null: fatal "pTask".
        [[nodiscard]] int Schedule(MsgBase* pTask);
        MsgBase* PeekTask();            // the oldest queued task, or null
        void RemoveTasksFor(MsgObject* obj);
        void SetErrorHook(Utils::SafeRef<IMsgProcessorErrorHook> hook);
        // Tells every pool thread to end once its current task is done; queued tasks stay
        // unexecuted from then on. The destructor starts with it.
        void Stop();

        int ThreadCount() const;
        int QueuedCount() const;
        int IdleThreadCount() const;  // threads waiting for work (tests)

    private:
        friend class ThreadPoolThread;

        // The queue's lock, with the flag that says it is held (checked by TryPeekTask).
        class TaskQueue
        {
        public:
            void lock() { m_mutex.lock(); m_locked.store(1); }
            void unlock() { m_locked.store(0); m_mutex.unlock(); }
            bool IsLockedByLocker() const { return m_locked.load() != 0; }
            std::mutex& Mutex() { return m_mutex; }
            void MarkLocked(bool locked) { m_locked.store(locked ? 1 : 0); }

            std::deque<MsgBase*> m_items;

        private:
            std::mutex m_mutex;
            std::atomic<int> m_locked{0};
        };

        // Hands queued tasks out; 0, or the error of a worker that could not start.
        int TryPeekTask();
        bool PlaceTaskToThread(MsgBase* task, int& startError);

        mutable TaskQueue m_tasks;
        std::vector<std::unique_ptr<ThreadPoolThread>> m_threads;
        const int m_maxThreads;
        const Platform::Thread::Priority m_priority;
        Utils::SafeRef<IMsgProcessorErrorHook> m_errorHook;
    };
}
