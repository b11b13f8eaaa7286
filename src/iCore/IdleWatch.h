#pragma once
// iCore::IdleWatch: how long an idle event loop keeps watching for work before it sleeps, chosen
// from the loop's own recent idle spells. Falling asleep and being woken costs processor time on
// both threads (c_sleepCost) and delays the loop's answer by a wake-up, which on a virtual machine
// takes tens of microseconds (counted as c_wakeDelay of processor time). Watching until work
// comes costs the time watched. So the loop keeps the gaps of its last c_spells idle spells (the
// time from running out of work to the next work, whether it watched or slept) and watches for the
// length that would have cost least over them: a loop that is answering an exchange, whose work
// comes back soon and regularly, watches long enough to catch it; a loop whose work comes late or
// at random, as in a steady stream that a wake-up does not slow, sleeps soon and spends no
// processor time watching; a quiet thread costs nothing. Never less than c_minWatch; never more
// than c_maxWatch, just past where a watch stops paying (c_minWatch + c_sleepCost + c_wakeDelay).
// One loop's own state: not thread safe.

#include <array>
#include <chrono>
#include <cstdint>

namespace iCore
{
    class IdleWatch
    {
    public:
        using Clock = std::chrono::steady_clock;

        static constexpr Clock::duration c_minWatch = std::chrono::microseconds(4);
        static constexpr Clock::duration c_maxWatch = std::chrono::microseconds(64);
        static constexpr Clock::duration c_sleepCost = std::chrono::microseconds(5);
        static constexpr Clock::duration c_wakeDelay = std::chrono::microseconds(50);
        static constexpr int c_spells = 32;

        // How long the loop watches, from the moment it ran out of work.
        Clock::duration Watch() const { return m_watch; }

        // The loop slept, and found work 'idle' after it had run out of it (watch included).
        void Slept(Clock::duration idle) { Remember(idle); }

        // Asks 'found' (callsPerClockRead times a clock read) until it answers true or the watch
        // that began at 'idleSince' is over; past c_minWatch each clock read gives the processor
        // away, as on a busy machine the thread the loop waits for may need it. Whether found.
        template <class Found>
        bool WatchFor(Clock::time_point idleSince, int callsPerClockRead, const Found& found)
        {
            const Clock::time_point until = idleSince + m_watch;
            bool watched = false;  // whether the clock was read: work found before costs no read
            for (;;)
            {
                for (int i = 0; i < callsPerClockRead; ++i)
                {
                    if (found())
                    {
                        if (watched)
                            Caught(Clock::now() - idleSince);
                        return true;
                    }
                }
                const Clock::time_point now = Clock::now();
                watched = true;
                if (now >= until)
                    return false;
                if (now - idleSince >= c_minWatch)
                    GiveWay();
            }
        }

    private:
        static void GiveWay();  // out of line: keeps <thread> out of this widely included header

        // Work found while watching: remembered unless it came within c_minWatch, which every watch
        // covers and which so cannot change the choice.
        void Caught(Clock::duration gap)
        {
            if (gap >= c_minWatch)
                Remember(gap);
        }
        void Remember(Clock::duration gap);
        void Choose();

        Clock::duration m_watch = c_minWatch;
        std::array<std::uint32_t, c_spells> m_gapsUs{};  // the last spells' gaps, oldest overwritten
        int m_count = 0;                                   // spells remembered, up to c_spells
        int m_next = 0;                                    // where the next one goes
    };
}
