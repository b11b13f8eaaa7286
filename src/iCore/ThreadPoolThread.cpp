/*
 * Runs pool tasks on a worker thread, taking them from a one-task slot or from the pool's queue.
 * run() repeats ThreadLoop, which drains both sources through TakeTask and then sleeps until
 * notified. The worker blocks on the queue lock while holding its own mutex, so a thread that
 * holds the queue lock may only try-lock that mutex; blocking on it could deadlock.
 */
#include "iCore/ThreadPoolThread.h"

#include "ESS/ErrorsSubsystem.h"
#include "iCore/ThreadPool.h"

iCore::ThreadPoolThread::ThreadPoolThread(ThreadPool& pool, Platform::Thread::Priority priority)
    : Platform::Thread("ThreadPoolThread"), m_pool(pool), m_priority(priority)
{
}

int iCore::ThreadPoolThread::Start()
{
    const int error = StartThread(m_priority);
    m_started = error == 0;
    return error;
}

iCore::ThreadPoolThread::~ThreadPoolThread()
{
    if (!m_started)
        return;  // never ran: nothing to stop (and the pool's queue lock may be held)
    {
        // Without the queue lock the notification could fall between the worker's last look at
        // m_stop and its wait, and be lost. The lock is released before the join because the
        // worker needs it to wake up.
        std::lock_guard<std::mutex> lock(m_pool.m_tasks.Mutex());
        RequestStop();
    }
    WaitThreadEnd();
}

void iCore::ThreadPoolThread::RequestStop()
{
    m_stop.store(1);
    m_wakeCondition.notify_all();
}

bool iCore::ThreadPoolThread::IsIdle()
{
    if (!m_mutex.try_lock())
        return false;
    m_mutex.unlock();
    return true;
}

bool iCore::ThreadPoolThread::TryPutTask(MsgBase* pTask)
{
    ESS_ASSERT(pTask != 0);
    if (!m_mutex.try_lock())
        return false;
    bool placed = false;
    if (m_pTask == nullptr)
    {
        m_pTask = pTask;
        placed = true;
    }
    m_wakeCondition.notify_one();
    m_mutex.unlock();
    return placed;
}

void iCore::ThreadPoolThread::SetErrorHook(Utils::SafeRef<IMsgProcessorErrorHook> hook)
{
    if (!hook.IsEmpty())
        m_processor.AddErrorHook(hook);
}

void iCore::ThreadPoolThread::run()
{
    while (m_stop.load() == 0)
        ThreadLoop();
    std::lock_guard<std::mutex> lock(m_mutex);
    ESS_ASSERT(m_pTask == 0);
}

iCore::MsgBase* iCore::ThreadPoolThread::TakeTask()
{
    if (m_pTask != nullptr)
    {
        MsgBase* task = m_pTask;
        m_pTask = nullptr;
        return task;
    }
    if (m_stop.load() != 0)
        return nullptr;
    return m_pool.PeekTask();
}

void iCore::ThreadPoolThread::ThreadLoop()
{
    std::unique_lock<std::mutex> busy(m_mutex);
    while (MsgBase* task = TakeTask())
    {
        m_processor.DoProcessMsg(task);
        m_processedCount.fetch_add(1);
    }

    // Going idle: decided under the queue lock, which a scheduler holds while it hands out tasks,
    // and slept on with that lock, so nothing queued meanwhile is missed.
    std::unique_lock<std::mutex> queueLock(m_pool.m_tasks.Mutex());
    if (m_pTask != nullptr || !m_pool.m_tasks.m_items.empty() || m_stop.load() != 0)
        return;
    // Released only under the queue lock: a scheduler holding that lock can fill the slot only
    // once the wait has begun, so its notification arrives.
    busy.unlock();
    // No predicate is needed: after a spurious wake-up run() checks m_stop and ThreadLoop looks
    // for work again.
    m_wakeCondition.wait(queueLock);
}
