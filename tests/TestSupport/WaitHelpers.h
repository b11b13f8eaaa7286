#pragma once
// Bounded waits for tests that watch other threads: polling a condition, and a one-shot gate a
// test opens for code blocked on another thread. Header only, no dependencies beyond the standard
// library; every wait has a limit so a test never hangs.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace TestSupport
{
    constexpr auto c_waitLimit = std::chrono::seconds(10);

    // Polls cond until it holds or the limit passes; returns whether it held.
    inline bool WaitFor(const std::function<bool ()>& cond, std::chrono::milliseconds limit = c_waitLimit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!cond())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // A one-shot gate a test opens for code blocked on another thread. Any thread may open it or
    // wait on it.
    class Gate
    {
    public:
        // Notifies under the lock: a waiter may destroy the gate as soon as it wakes.
        void Open()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
            m_cond.notify_all();
        }

        // Waits until open or the limit passes; returns whether it opened.
        bool Wait(std::chrono::milliseconds limit = c_waitLimit)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            return m_cond.wait_for(lock, limit, [this]() { return m_open; });
        }

        // The same with the limit in milliseconds and a shorter default.
        bool WaitOpen(int ms = 5000) { return Wait(std::chrono::milliseconds(ms)); }

        bool IsOpen()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_open;
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_cond;
        bool m_open = false;
    };
}
