#pragma once
// One worker of a ThreadPool. It holds its own mutex while it looks for and executes tasks, so it
// is idle exactly when that mutex is free; TryPutTask therefore never blocks: a busy worker refuses.
// An idle worker sleeps under the pool's queue lock, so a task queued while it was about to sleep
// is never left behind.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Platform/PlatformThread.h"
#include "Utils/SafeRef.h"
#include "iCore/IMsgProcessorErrorHook.h"
#include "iCore/MsgProcessor.h"

namespace iCore
{
    class ThreadPool;

    class ThreadPoolThread : Platform::Thread
    {
    public:
        ThreadPoolThread(ThreadPool& pool, Platform::Thread::Priority priority);
        ~ThreadPoolThread() override;  // stops and joins (a worker that never started: nothing)

        // Starts the OS thread: 0, or the system's error number (the worker is then unused).
        [[nodiscard]] int Start();

        // Null: fatal "pTask != 0". True when the idle worker took the task into its slot.
        bool TryPutTask(MsgBase* pTask);
        void SetErrorHook(Utils::SafeRef<IMsgProcessorErrorHook> hook);
        // Ends the thread after its current task; it takes no queued task any more. Called with
        // the pool's queue lock held.
        void RequestStop();
        bool IsIdle();  // waiting for work: its mutex is free

        const std::string& Name() const { return Platform::Thread::Name(); }
        std::uint64_t ProcessedCount() const { return m_processedCount.load(); }

    private:
        void run() override;
        void ThreadLoop();
        MsgBase* TakeTask();  // slot first, then the pool's queue; under m_mutex

        ThreadPool& m_pool;
        const Platform::Thread::Priority m_priority;
        bool m_started = false;
        std::atomic<int> m_stop{0};
        std::condition_variable m_wakeCondition;  // used with the pool's queue lock
        std::mutex m_mutex;
        MsgBase* m_pTask = nullptr;  // the one slot; under m_mutex
        std::atomic<std::uint64_t> m_processedCount{0};
        MsgProcessor m_processor;
    };
}
