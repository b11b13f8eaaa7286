/*
 * Distributes tasks over worker threads that are started on demand. Schedule appends a task and
 * then offers the queue, front first, to the existing workers and if need be to a new one;
 * PeekTask is the opposite path, by which a waiting task is fetched. The lock in m_tasks guards
 * the queue, the worker list and the error hook together. The queue holds owning raw pointers, so
 * a task leaves it by being handed over or by being deleted.
 */
#include "iCore/ThreadPool.h"

#include <vector>

#include "ESS/ErrorsSubsystem.h"
#include "iCore/MsgBase.h"
#include "iCore/MsgObject.h"
#include "iCore/ThreadPoolThread.h"

iCore::ThreadPool::ThreadPool(int maxThreads, Platform::Thread::Priority priority)
    : m_maxThreads(maxThreads), m_priority(priority)
{
}

iCore::ThreadPool::~ThreadPool()
{
    // Every worker is told to stop before the first join, so they wind down side by side. Once all
    // are joined no worker can reach the queue, and the leftovers are deleted without the lock.
    Stop();
    m_threads.clear();  // each joins its thread
    m_errorHook.Clear();
    for (MsgBase* task : m_tasks.m_items)
        delete task;
    m_tasks.m_items.clear();
}

int iCore::ThreadPool::Schedule(MsgBase* pTask)
{
    MsgBase* refused = nullptr;
    int error = 0;
    {
        std::lock_guard<TaskQueue> lock(m_tasks);
        ESS_ASSERT(pTask);
        // The task joins the back even if a worker is idle, so it cannot overtake older ones.
        m_tasks.m_items.push_back(pTask);
        // The result is also 0 when all workers are busy and the limit is reached: with a limit of
        // 2 and both busy, a third task simply stays queued.
        error = TryPeekTask();
        if (error == 0 || !m_threads.empty())
            return 0;  // a running worker takes what is queued
        // No worker at all: nobody would ever take what waits, this task the only one (each
        // before it was refused the same way).
        refused = m_tasks.m_items.back();
        m_tasks.m_items.pop_back();
    }
    delete refused;  // outside the lock: its destruction may reach back
    return error;
}

int iCore::ThreadPool::TryPeekTask()
{
    // The flag tells that the queue is locked, not by which thread.
    ESS_ASSERT(m_tasks.IsLockedByLocker());
    while (!m_tasks.m_items.empty())
    {
        int startError = 0;
        // Stops at the first task that finds no worker, which keeps the order. A task is popped
        // only after a worker has accepted it.
        if (!PlaceTaskToThread(m_tasks.m_items.front(), startError))
            return startError;
        m_tasks.m_items.pop_front();
    }
    return 0;
}

bool iCore::ThreadPool::PlaceTaskToThread(MsgBase* task, int& startError)
{
    for (const auto& thread : m_threads)
    {
        if (thread->TryPutTask(task))
            return true;
    }
    // startError stays 0 here, so a full pool is not reported as a failure.
    if (static_cast<int>(m_threads.size()) >= m_maxThreads)
        return false;
    auto started = std::make_unique<ThreadPoolThread>(*this, m_priority);
    startError = started->Start();
    if (startError != 0)
        return false;  // queued until a worker is free or one can be started
    m_threads.push_back(std::move(started));
    ThreadPoolThread& thread = *m_threads.back();
    // The new worker gets the current hook before its first task, so errors of that task can
    // already reach it.
    thread.SetErrorHook(m_errorHook);
    return thread.TryPutTask(task);
}

iCore::MsgBase* iCore::ThreadPool::PeekTask()
{
    std::lock_guard<TaskQueue> lock(m_tasks);
    if (m_tasks.m_items.empty())
        return nullptr;
    MsgBase* task = m_tasks.m_items.front();
    m_tasks.m_items.pop_front();
    return task;
}

void iCore::ThreadPool::RemoveTasksFor(MsgObject* obj)
{
    // Matches are collected under the lock and deleted after it: the mutex is not recursive, and a
    // task's destructor that called back into the pool would deadlock.
    std::vector<MsgBase*> removed;
    {
        std::lock_guard<TaskQueue> lock(m_tasks);
        if (m_tasks.m_items.empty())
            return;
        std::deque<MsgBase*> kept;
        for (MsgBase* p : m_tasks.m_items)
        {
            ESS_ASSERT(p);
            // Only queued tasks are looked at; one already handed to a worker is not affected.
            if (p->IsDestinationTo(obj))
                removed.push_back(p);
            else
                kept.push_back(p);
        }
        m_tasks.m_items.swap(kept);
    }
    for (MsgBase* p : removed)
        delete p;
}

void iCore::ThreadPool::SetErrorHook(Utils::SafeRef<IMsgProcessorErrorHook> hook)
{
    std::lock_guard<TaskQueue> lock(m_tasks);
    for (const auto& thread : m_threads)
        thread->SetErrorHook(hook);
    // Kept for workers started later, which receive it in PlaceTaskToThread.
    m_errorHook = hook;
}

int iCore::ThreadPool::ThreadCount() const
{
    std::lock_guard<TaskQueue> lock(m_tasks);
    return static_cast<int>(m_threads.size());
}

int iCore::ThreadPool::QueuedCount() const
{
    std::lock_guard<TaskQueue> lock(m_tasks);
    return static_cast<int>(m_tasks.m_items.size());
}

void iCore::ThreadPool::Stop()
{
    std::lock_guard<TaskQueue> lock(m_tasks);
    for (const auto& thread : m_threads)
        thread->RequestStop();
}

int iCore::ThreadPool::IdleThreadCount() const
{
    // The lock keeps Schedule from growing the worker list during the loop; the result may be
    // outdated once it is returned.
    std::lock_guard<TaskQueue> lock(m_tasks);
    int idle = 0;
    for (const auto& thread : m_threads)
        idle += thread->IsIdle() ? 1 : 0;
    return idle;
}
