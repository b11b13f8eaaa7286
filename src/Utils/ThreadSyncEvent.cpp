/*
 * Passes one signal between threads through a flag, a mutex and a condition variable. Wait sleeps
 * until the flag is set or the time runs out; Ready sets it and wakes the waiter, while Abandon
 * sets it and wakes nobody. The destructor asserts that one of the two has happened.
 */
#include "Utils/ThreadSyncEvent.h"

#include <chrono>

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    ThreadSyncEvent::ThreadSyncEvent(bool bindToCreator)
    {
        if (bindToCreator)
            m_waitThreadID = Platform::Thread::GetCurrentThreadID();
    }

    ThreadSyncEvent::~ThreadSyncEvent() noexcept
    {
        ESS_ASSERT(m_readyDone.Get());
    }

    bool ThreadSyncEvent::Wait(Platform::dword timeoutMs)
    {
        if (m_waitThreadID)
            ESS_ASSERT(Platform::Thread::GetCurrentThreadID() == m_waitThreadID.get());

        std::unique_lock<std::mutex> lock(m_mutex);
        // Checked again after each wake-up, so a spurious one does not end the wait early.
        auto signalled = [this]() { return m_readyDone.Get() != 0; };
        if (timeoutMs == c_infinite)
        {
            m_cond.wait(lock, signalled);
            return true;
        }
        // Gives the flag's state at the end, so timeoutMs 0 is a plain poll.
        return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled);
    }

    void ThreadSyncEvent::Ready()
    {
        if (m_waitThreadID)
            ESS_ASSERT(Platform::Thread::GetCurrentThreadID() != m_waitThreadID.get());

        // Notify under the lock: the waiter cannot return (and drop the event) before we let go.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readyDone.AtomicStore(1);
        m_cond.notify_one();
    }

    void ThreadSyncEvent::Abandon()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readyDone.AtomicStore(1);
    }

    void ThreadSyncEvent::Ready(boost::shared_ptr<ThreadSyncEvent> event)
    {
        event->Ready();  // a null event is Boost's assertion "px != 0"
    }
}
