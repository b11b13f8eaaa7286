#pragma once
// A first-in first-out queue for several writer and reader threads.
//
// Put appends a copy and wakes one waiting reader (after releasing the lock). Get waits for an item
// until its deadline, fixed when the call begins: a wake-up that finds the queue empty again
// (another reader was first) goes on waiting only for the time that is left. 0 only looks;
// c_infinite waits without limit. After Close() the queue takes nothing more: Put answers false
// and leaves the item with the caller. Items still queued when the queue is destroyed are
// destroyed unprocessed.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <boost/optional.hpp>

#include "Platform/PlatformTypes.h"

namespace Utils
{
    template<class T>
    class MutexedQueue
    {
    public:
        static constexpr Platform::dword c_infinite = 0xFFFFFFFF;

        MutexedQueue() = default;
        MutexedQueue(const MutexedQueue&) = delete;
        MutexedQueue& operator=(const MutexedQueue&) = delete;

        bool Put(const T& item)
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_closed)
                    return false;
                m_items.push_back(item);
            }
            m_cond.notify_one();
            return true;
        }

        // Puts the item as the last one the queue takes; false when it was already closed.
        bool PutAndClose(const T& item)
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_closed)
                    return false;
                m_items.push_back(item);
                m_closed = true;
            }
            m_cond.notify_one();
            return true;
        }

        boost::optional<T> Get(Platform::dword timeoutMs)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            auto ready = [this]() { return !m_items.empty(); };
            if (timeoutMs == c_infinite)
                m_cond.wait(lock, ready);
            else if (!m_cond.wait_until(lock, Clock::now() + std::chrono::milliseconds(timeoutMs), ready))
                return boost::none;
            boost::optional<T> item(std::move(m_items.front()));
            m_items.pop_front();
            return item;
        }

        bool Closed() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_closed;
        }

    private:
        using Clock = std::chrono::steady_clock;

        mutable std::mutex m_mutex;
        std::condition_variable m_cond;
        std::deque<T> m_items;
        bool m_closed = false;
    };
}
