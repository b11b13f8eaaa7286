#pragma once
// iCore::IdleWatch: how long an idle event loop keeps watching for work before it sleeps, learnt
// from the loop's own recent idle spells. Waking a sleeping thread costs far more than a few
// microseconds of watching (tens of microseconds on a virtual machine), so a loop that is woken
// soon after it went idle (one side of a request/answer exchange with another thread) watches
// long enough to catch the next such wake-up without sleeping, up to its bound (c_maxWatch unless
// the loop sets a shorter one: a loop whose own work is brief, answered soon in an exchange, needs
// less and wastes less in a steady stream); a loop whose sleeps last longer than that falls back
// towards c_minWatch, so a quiet thread costs no processor time. One loop's own state: not thread
// safe.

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

        explicit IdleWatch(Clock::duration maxWatch = c_maxWatch) : m_maxWatch(std::max(c_minWatch, maxWatch)) {}

        // How long the loop watches, from the moment it ran out of work.
        Clock::duration Watch() const { return m_watch; }

        // The loop slept, and found work 'idle' after it had run out of it (watch included).
        void Slept(Clock::duration idle)
        {
            if (idle <= m_maxWatch)
                m_watch = std::min(m_maxWatch, std::max(m_watch, idle + idle / 2));
            else
                m_watch = std::max(c_minWatch, m_watch / 2);
        }

        // Asks 'found' (callsPerClockRead times a clock read) until it answers true or the watch
        // that began at 'idleSince' is over; past c_minWatch each clock read gives the processor
        // away, as on a busy machine the thread the loop waits for may need it. Whether found.
        template <class Found>
        bool WatchFor(Clock::time_point idleSince, int callsPerClockRead, const Found& found) const
        {
            const Clock::time_point until = idleSince + m_watch;
            for (;;)
            {
                for (int i = 0; i < callsPerClockRead; ++i)
                {
                    if (found())
                        return true;
                }
                const Clock::time_point now = Clock::now();
                if (now >= until)
                    return false;
                if (now - idleSince >= c_minWatch)
                    GiveWay();
            }
        }

    private:
        static void GiveWay();  // out of line: keeps <thread> out of this widely included header

        Clock::duration m_maxWatch;
        Clock::duration m_watch = c_minWatch;
    };
}
