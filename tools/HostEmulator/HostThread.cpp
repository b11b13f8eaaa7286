/*
 * Queues tasks under one mutex and runs them in batches on one thread: Post appends, Loop swaps
 * the whole queue out and runs it unlocked, so a task may post more. m_hasWork lets the watch look
 * for work without the lock, and m_waiting tells Post whether a wake-up is needed. Run makes a
 * blocking call out of Post, and Stop lets the queue drain before it joins.
 */
#include "HostThread.h"

#include <pthread.h>

#include "NoThread.h"
#include "ProcessView.h"

namespace HostEmu
{
    HostThread::HostThread(std::string name) : m_name(std::move(name))
    {
        m_thread = MakeThread("the host thread", [this]() { Loop(); });
    }

    HostThread::~HostThread()
    {
        Stop();
    }

    bool HostThread::Post(std::function<void ()> task)
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return false;
            m_tasks.push_back(std::move(task));
            m_hasWork.store(true, std::memory_order_release);
            wake = m_waiting;
            // Cleared with the post that will notify, so further posts before the loop wakes skip
            // the call.
            m_waiting = false;
        }
        // After unlocking, and only when the loop sleeps: a busy loop finds the task by itself.
        if (wake)
            m_wake.notify_one();
        return true;
    }

    void HostThread::Run(const std::function<void ()>& task)
    {
        // Posting from this thread and waiting would block for ever, as the loop could not reach
        // the task. The inline call runs ahead of whatever is queued.
        if (IsCurrent())
        {
            task();
            return;
        }
        std::mutex doneMutex;
        std::condition_variable doneCond;
        bool done = false;
        const bool posted = Post([&]() {
            task();
            std::lock_guard<std::mutex> lock(doneMutex);
            done = true;
            // Notified with doneMutex held, so the caller cannot leave its wait and destroy
            // doneCond during the call.
            doneCond.notify_one();
        });
        if (!posted)
            return;
        std::unique_lock<std::mutex> lock(doneMutex);
        doneCond.wait(lock, [&]() { return done; });
    }

    void HostThread::WaitIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Not for use inside a task: m_running stays true until the batch ends, so the wait would
        // block its own thread.
        m_idle.wait(lock, [this]() { return m_tasks.empty() && !m_running; });
    }

    void HostThread::Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            m_hasWork.store(true, std::memory_order_release);
            m_waiting = false;
            m_wake.notify_one();
        }
        // A task may call Stop, but a thread cannot join itself; the join is then left to a later
        // call from another thread.
        if (m_thread.joinable() && !IsCurrent())
            m_thread.join();
    }

    void HostThread::Loop()
    {
        ::pthread_setname_np(::pthread_self(), m_name.substr(0, 15).c_str());
        RegisterHostThread();
        std::unique_lock<std::mutex> lock(m_mutex);
        std::deque<std::function<void ()>> batch;
        for (;;)
        {
            if (!m_stopping && m_tasks.empty())
            {
                lock.unlock();
                WatchForWork(std::chrono::steady_clock::now());
                lock.lock();
            }
            // Checked again under the lock, as a post may have come after the watch gave up; the
            // loop also covers spurious wake-ups.
            while (!m_stopping && m_tasks.empty())
            {
                m_waiting = true;
                m_wake.wait(lock);
            }
            m_waiting = false;
            // Empty at this point means stopping, so tasks queued before Stop still run first.
            if (m_tasks.empty())
                break;
            // Everything queued runs in one go, in order.
            batch.swap(m_tasks);
            m_hasWork.store(m_stopping, std::memory_order_relaxed);
            m_running = true;
            lock.unlock();
            for (std::function<void ()>& task : batch)
                task();
            // The next swap hands this deque to m_tasks, so leftovers would run twice. Done
            // unlocked and with m_running still true: a captured object's destructor may post, and
            // WaitIdle waits for it too.
            batch.clear();
            lock.lock();
            m_running = false;
            if (m_tasks.empty())
                m_idle.notify_all();
        }
        m_idle.notify_all();
    }

    void HostThread::WatchForWork(std::chrono::steady_clock::time_point idleSince) const
    {
        // A few looks between clock reads; the processor is given away between them, as on a busy
        // machine the thread that posts may need it.
        for (;;)
        {
            for (int i = 0; i < 16; ++i)
            {
                if (m_hasWork.load(std::memory_order_acquire))
                    return;
            }
            if (std::chrono::steady_clock::now() - idleSince >= c_watch)
                return;
            std::this_thread::yield();
        }
    }
}
