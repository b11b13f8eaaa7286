#pragma once
// Helpers shared by the message-thread tests: bounded waits, a test-driven tick source, running
// code on a message thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport/FakeTick.h"
#include "TestSupport/MsgThreadHelpers.h"
#include "TestSupport/WaitHelpers.h"
#include "iCore/MsgThread.h"
#include "iCore/TimerThread.h"

namespace iCoreTest
{
    using TestSupport::c_waitLimit;
    using TestSupport::FakeTick;
    using TestSupport::Flush;
    using TestSupport::Gate;
    using TestSupport::OnThread;
    using TestSupport::RunUntilIdle;
    using TestSupport::WaitFor;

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

    // Wakes the timer thread and waits until it has completed one more pass, which sees the tick
    // as it is now (the thread holds its lock for a whole pass, so the pass counted next started
    // after this call read the count).
    inline bool TimerPass(iCore::TimerThread& timers)
    {
        const std::uint64_t before = timers.LoopPasses();
        timers.Nudge();
        return WaitFor([&timers, before]() { return timers.LoopPasses() > before; });
    }

    inline bool TimerPass(iCore::MsgThread& thread) { return TimerPass(thread.GetTimerThread()); }
}
