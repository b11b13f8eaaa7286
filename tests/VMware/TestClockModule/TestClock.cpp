// The plug-in's module with a clock a test moves on: from load on, its tick (and the monotonic
// clock that follows it) is the monotonic clock plus an offset, which the exported
// BvTestAdvanceClockMs raises (the host emulator's "advance-clock:<ms>"). Timers due by the new
// time fire at once: the timer thread is woken.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "Platform/PlatformTime.h"
#include "iCore/TimerThread.h"

namespace
{
    std::atomic<std::uint32_t> g_offsetMs{0};

    std::uint32_t TestTick()
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) +
               g_offsetMs.load();
    }

    struct InstallAtLoad
    {
        InstallAtLoad() { Platform::SetTickSourceForTests(&TestTick); }
    } g_install;
}

extern "C" __attribute__((visibility("default"))) void BvTestAdvanceClockMs(std::uint32_t ms)
{
    g_offsetMs += ms;
    if (iCore::TimerThread* timers = iCore::TimerThread::InstancePtr())
        timers->Nudge();  // timers due by the moved tick fire
}
