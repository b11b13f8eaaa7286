/*
 * Supplies clock readings, sleeps, a timed thread join and the change of the system date. Both
 * tick counters ask an installed tick source first and otherwise read the wall or the steady
 * clock, while the microsecond counters always read the wall clock. Sleeps are split into seconds
 * and microseconds and end in one select loop. The date change is handed to a script in the
 * executable's folder.
 */
#include "Platform/PlatformTime.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <pthread.h>
#include <sys/select.h>
#include <sys/time.h>

#include <QDateTime>
#include <QFileInfo>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/ProgramRun.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"

namespace
{
    // Null means the real clocks. The release store pairs with the acquire loads, so a thread that
    // sees the new source also sees what was written before it was installed.
    std::atomic<Platform::TickSource> g_tickSource{nullptr};

    std::int64_t WallClockUs()
    {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        // Widened before the multiplication, so the product is formed in 64 bits whatever the size
        // of tv_sec.
        return static_cast<std::int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
    }

    void SelectSleep(const Platform::SleepTimeout& t)
    {
        if (t.sec < 0 || t.usec < 0)
            return;
        // A signal's interruption sleeps on for the rest (Linux's select leaves it in tv).
        timeval tv{t.sec, t.usec};
        while (select(0, nullptr, nullptr, nullptr, &tv) < 0 && errno == EINTR)
        {
        }
    }
}

std::uint32_t Platform::GetSystemTickCount()
{
    if (TickSource source = g_tickSource.load(std::memory_order_acquire))
        return source();
    // Cut to 32 bits, the count wraps about every 49.7 days, so intervals need unsigned 32-bit
    // subtraction. It also jumps when the system time is set.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(WallClockUs()) / 1000);
}

std::int64_t Platform::GetSteadyTickMs()
{
    if (TickSource source = g_tickSource.load(std::memory_order_acquire))
        return source();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

std::int64_t Platform::GetSystemMicrosecTickCount() { return WallClockUs(); }

std::int64_t Platform::GetCurrentThreadTimesMcs() { return WallClockUs(); }

void Platform::SetTickSourceForTests(TickSource source) { g_tickSource.store(source, std::memory_order_release); }

std::time_t Platform::TmToUtc(std::tm* timeptr)
{
    ESS_ASSERT(timeptr);
    // timegm reads the fields as UTC whatever the local time zone is, and normalises the caller's
    // struct in place.
    return timegm(timeptr);
}

Platform::SleepTimeout Platform::SleepTimeoutForMs(unsigned int ms)
{
    // The microsecond count is formed in 32 bits, as callers of this platform expect.
    const std::int32_t us = static_cast<std::int32_t>(static_cast<std::uint32_t>(ms) * 1000u);
    // Up to 2147483 ms the product fits. 3000000 ms becomes -1294967296 us, so both parts are
    // negative and SelectSleep returns at once.
    return {us / 1000000, us % 1000000};
}

Platform::SleepTimeout Platform::SleepTimeoutForUs(int us)
{
    return {us / 1000000, us % 1000000};
}

void Platform::ThreadSleep(unsigned int ms)
{
    if (ms == 0)
        return;
    SelectSleep(SleepTimeoutForMs(ms));
}

void Platform::ThreadWaitUS(int us)
{
    if (us <= 0)
        return;
    SelectSleep(SleepTimeoutForUs(us));
}

void Platform::ThreadMinimalSleep() { SelectSleep({0, 1000}); }

std::timespec Platform::AddMsToTimespec(const std::timespec& now, int ms)
{
    std::timespec t = now;
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // One carry is enough, as both parts are below a second: 0.6 s plus 1500 ms gives 1 s and
    // 1100000000 ns, which becomes 2 s and 100000000 ns.
    if (t.tv_nsec >= 1000000000L)
    {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

int Platform::WaitThread(void* thread, int ms)
{
    const auto handle = reinterpret_cast<pthread_t>(thread);
    // A thread can't join itself. Results are 0 for joined, 1 for failure and 2 for time run out.
    if (pthread_equal(handle, pthread_self()))
        return 1;
    std::timespec now{};
    // pthread_timedjoin_np takes an absolute CLOCK_REALTIME deadline, so the start must come from
    // that same clock.
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return 1;
    const std::timespec deadline = AddMsToTimespec(now, ms);
    // A timed join: the thread is joined when it ends in time and stays joinable otherwise.
    const int rc = pthread_timedjoin_np(handle, nullptr, &deadline);
    if (rc == 0)
        return 0;
    return rc == ETIMEDOUT ? 2 : 1;
}

void Platform::ChangeSystemDateTimeIn(const std::string& exeFolder, const QDateTime& dt)
{
    ESS_ASSERT(!dt.isNull());
    const std::string script = exeFolder + "/" + "ChangeDate.sh";
    if (!QFileInfo::exists(QString::fromLocal8Bit(script.c_str())))
        ESS_THROW(ESS::Exception, "File not exists " + script);
    // The script with its argument (no shell), on this process's standard streams and nothing
    // else of it; waited for to its end, its status ignored.
    int error = 0;
    // The argument is month, day, hour and minute in two digits each, then a four-digit year, with
    // no separators.
    const std::unique_ptr<ProgramRun> run =
        ProgramRun::Start(script, {dt.toString("MMddhhmmyyyy").toStdString()}, ProgramRun::Streams::Inherited, error);
    if (run)
        run->WaitFinished(-1);
}

void Platform::ChangeSystemDateTime(const QDateTime& dt)
{
    ChangeSystemDateTimeIn(Utils::ExeName::Instance().GetExeName().parent_path().string(), dt);
}
