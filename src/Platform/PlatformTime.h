#pragma once
// The time base: a 32-bit wall-clock millisecond tick that wraps and follows clock changes, a
// monotonic millisecond clock for measuring intervals, a microsecond clock, sleeps, a bounded wait
// for another thread's end. Stateless, lock-free.

#include <cstdint>
#include <ctime>
#include <string>

class QDateTime;

namespace Platform
{
    std::uint32_t GetSystemTickCount();
    // Milliseconds of a monotonic clock (never set back, unrelated to the date); for time-outs.
    std::int64_t GetSteadyTickMs();
    std::int64_t GetSystemMicrosecTickCount();
    std::int64_t GetCurrentThreadTimesMcs();

    // Tests replace the tick source; null restores the real clocks. While a source is set, the
    // monotonic clock reads it too, so one test-driven value moves both.
    using TickSource = std::uint32_t (*)();
    void SetTickSourceForTests(TickSource source);

    std::time_t TmToUtc(std::tm* timeptr);

    void ThreadSleep(unsigned int ms);
    void ThreadWaitUS(int us);
    void ThreadMinimalSleep();

    // The select() time-out a sleep uses: {seconds, microseconds}.
    struct SleepTimeout { long sec; long usec; };
    SleepTimeout SleepTimeoutForMs(unsigned int ms);
    SleepTimeout SleepTimeoutForUs(int us);

    // Deadline arithmetic of WaitThread: now + ms, nanoseconds kept below 1e9.
    std::timespec AddMsToTimespec(const std::timespec& now, int ms);

    // Waits for a joinable POSIX thread (pthread_t as void*) to end, joining it.
    // 0: ended; 1: own thread or failure; 2: time-out.
    int WaitThread(void* thread, int ms);

    // Runs "<exe folder>/ChangeDate.sh MMddhhmmyyyy" (argument vector, no shell); raises
    // "File not exists <path>" when the script is missing.
    void ChangeSystemDateTime(const QDateTime& dt);
    void ChangeSystemDateTimeIn(const std::string& exeFolder, const QDateTime& dt);
}
