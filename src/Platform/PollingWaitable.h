#pragma once
// The polling wait shared by the process, parent-process and keyboard waitables.
//
// Wait(limit) probes the event, then sleeps one poll period, until the event happened (true), the
// whole milliseconds since the start exceed the limit (false) or Break() was called (false); a
// limit of c_infinite waits without one. The period is 300 ms for a limit above 3000 ms or none,
// 10 ms below 51 ms, else a third of the limit. Time comes from a PollClock: the monotonic clock
// and Platform::ThreadSleep by default; tests give their own. Break() may come from any thread.

#include <atomic>
#include <cstdint>

#include "Platform/PlatformWaitable.h"

namespace Platform
{
    class PollClock
    {
    public:
        virtual ~PollClock() = default;
        virtual std::int64_t NowMs() = 0;
        virtual void SleepMs(unsigned int ms) = 0;

        static PollClock& System();
    };

    class PollingWaitable : public IBreakingWaitable
    {
    public:
        PollingWaitable(const PollingWaitable&) = delete;
        PollingWaitable& operator=(const PollingWaitable&) = delete;

        bool Wait(const Interval& limit) final;
        void Break() final;
        bool BreakStopsPolling() const final { return true; }

        static unsigned int PollPeriod(Interval limit);

    protected:
        explicit PollingWaitable(PollClock& clock) : m_clock(clock) {}

    private:
        virtual bool EventHappened() = 0;

        PollClock& m_clock;
        std::atomic<bool> m_broken{false};
    };
}
