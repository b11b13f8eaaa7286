/*
 * Waits for an event by probing it in a loop, with a sleep between probes sized from the limit and
 * a flag that ends the loop.
 */
#include "Platform/PollingWaitable.h"

#include <chrono>

#include "Platform/PlatformTime.h"

namespace Platform
{
    namespace
    {
        class SystemClock : public PollClock
        {
        public:
            std::int64_t NowMs() override
            {
                using namespace std::chrono;
                return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
            }

            void SleepMs(unsigned int ms) override { ThreadSleep(ms); }
        };
    }

    PollClock& PollClock::System()
    {
        static SystemClock* const g_clock = new SystemClock;  // never destroyed
        return *g_clock;
    }

    unsigned int PollingWaitable::PollPeriod(Interval limit)
    {
        // A limit of 51 gives 17 ms and 3000 gives 1000 ms, but 3001 drops to 300 ms.
        if (limit == c_infinite || limit > 3000)
            return 300;
        if (limit < 51)
            return 10;
        return static_cast<unsigned int>(limit / 3);
    }

    bool PollingWaitable::Wait(const Interval& limit)
    {
        const unsigned int period = PollPeriod(limit);
        const std::int64_t start = m_clock.NowMs();
        while (!m_broken.load(std::memory_order_acquire))
        {
            // Probing before the time check lets an event from the last sleep count: with a limit
            // of 100, ideal sleeps probe at 0, 33, 66, 99 and 132 ms.
            if (EventHappened())
                return true;
            if (limit != c_infinite && m_clock.NowMs() - start > static_cast<std::int64_t>(limit))
                return false;
            m_clock.SleepMs(period);
        }
        return false;
    }

    void PollingWaitable::Break()
    {
        m_broken.store(true, std::memory_order_release);
    }
}
