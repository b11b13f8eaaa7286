#pragma once
// Helpers shared by the message-thread tests: bounded waits, a test-driven tick source, running
// code on a message thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PlatformTime.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/TimerThread.h"

namespace iCoreTest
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

    // Runs fn on the message thread and waits for it.
    inline void OnThread(iCore::MsgThread& thread, const std::function<void ()>& fn)
    {
        iCore::MsgThreadFnBlocked(thread, fn);
    }

    // Waits until everything posted to thread before this call has run, and what that posted
    // locally in turn (two hops deep).
    inline void Flush(iCore::MsgThread& thread)
    {
        for (int round = 0; round < 3; ++round)
            iCore::MsgThreadFnBlocked(thread, []() {});
    }

    // A list of events appended from any thread.
    class Log
    {
    public:
        void Add(const std::string& item)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_items.push_back(item);
        }
        std::vector<std::string> Items() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_items;
        }
        std::size_t Size() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_items.size();
        }
        bool WaitSize(std::size_t n, std::chrono::milliseconds limit = c_waitLimit) const
        {
            return WaitFor([this, n]() { return Size() >= n; }, limit);
        }

    private:
        mutable std::mutex m_mutex;
        std::vector<std::string> m_items;
    };

    // A one-shot gate a test opens for code blocked on another thread.
    class Gate
    {
    public:
        void Open()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
            m_cond.notify_all();
        }
        bool Wait(std::chrono::milliseconds limit = c_waitLimit)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            return m_cond.wait_for(lock, limit, [this]() { return m_open; });
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_cond;
        bool m_open = false;
    };

    // The system tick, driven by the test while the object lives.
    class FakeTick
    {
    public:
        explicit FakeTick(std::uint32_t start)
        {
            Value().store(start);
            Platform::SetTickSourceForTests(&FakeTick::Source);
        }
        ~FakeTick() { Platform::SetTickSourceForTests(nullptr); }
        FakeTick(const FakeTick&) = delete;
        FakeTick& operator=(const FakeTick&) = delete;

        void Set(std::uint32_t value) { Value().store(value); }
        void Advance(std::uint32_t ms) { Value().fetch_add(ms); }
        std::uint32_t Get() const { return Value().load(); }

    private:
        static std::atomic<std::uint32_t>& Value()
        {
            static std::atomic<std::uint32_t> value{0};
            return value;
        }
        static std::uint32_t Source() { return Value().load(); }
    };

    // Wakes the timer thread and waits until it has completed one more pass, which sees the tick
    // as it is now (the thread holds its lock for a whole pass, so the pass counted next started
    // after this call read the count).
    inline bool TimerPass(iCore::MsgThread& thread)
    {
        iCore::TimerThread& timers = thread.GetTimerThread();
        const std::uint64_t before = timers.LoopPasses();
        timers.TimerStop(nullptr);  // stops nothing, wakes the loop
        return WaitFor([&timers, before]() { return timers.LoopPasses() > before; });
    }
}
