#pragma once
// iCore::IdleWatch: how long an idle event loop keeps watching for work before it sleeps, learnt
// from the loop's own recent idle spells. Waking a sleeping thread costs far more than a few
// microseconds of watching (tens of microseconds on a virtual machine), so a loop that is woken
// soon after it went idle (one side of a request/answer exchange with another thread) watches
// long enough to catch the next such wake-up without sleeping, up to c_maxWatch; a loop whose
// sleeps last longer than that falls back towards c_minWatch, so a quiet thread costs no
// processor time. One loop's own state: not thread safe.

#include <algorithm>
#include <chrono>

namespace iCore
{
    class IdleWatch
    {
    public:
        using Clock = std::chrono::steady_clock;

        static constexpr Clock::duration c_minWatch = std::chrono::microseconds(4);
        static constexpr Clock::duration c_maxWatch = std::chrono::microseconds(150);

        // How long the loop watches, from the moment it ran out of work.
        Clock::duration Watch() const { return m_watch; }

        // The loop slept, and found work 'idle' after it had run out of it (watch included).
        void Slept(Clock::duration idle)
        {
            if (idle <= c_maxWatch)
                m_watch = std::min(c_maxWatch, std::max(m_watch, idle + idle / 2));
            else
                m_watch = std::max(c_minWatch, m_watch / 2);
        }

    private:
        Clock::duration m_watch = c_minWatch;
    };
}
