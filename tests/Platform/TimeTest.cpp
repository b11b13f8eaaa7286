/*
 * Checks the platform's clocks, sleeps, thread wait and date-setting script. Clock tests either
 * replace the tick source with a scripted one or bracket a real reading between two others, so
 * they do not depend on scheduling. Tests that could hang use gates and bounded waits. The date
 * tests write a small shell script into a temporary folder, run it through the platform call and
 * compare what it printed with the expected argument.
 */
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <pthread.h>
#include <thread>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTime.h"
#include "TestSupport/FakeTick.h"
#include "TestSupport/SigChldBlocked.h"
#include "TestSupport/WaitHelpers.h"

using TestSupport::FakeTick;

namespace
{
    std::int64_t WallMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
    }
}

TEST(TickTest, DifferenceAcrossTheWrapIsUnsigned)
{
    // The start is 64 ms below 2^32, so 64 ms lead up to the wrap and 36 follow it: 100 in all.
    // Casting the difference to 32 bits keeps the subtraction modulo 2^32.
    FakeTick tick(4294967232u);
    const std::uint32_t start = Platform::GetSystemTickCount();
    tick.Set(36);
    EXPECT_EQ(static_cast<std::uint32_t>(Platform::GetSystemTickCount() - start), 100u);
}

TEST(TickTest, FollowsTheWallClockModulo32Bits)
{
    // Bracketed by two wall-clock reads, however long the thread is held between them.
    const std::int64_t before = WallMs();
    const std::uint32_t tick = Platform::GetSystemTickCount();
    const std::int64_t us = Platform::GetSystemMicrosecTickCount();
    const std::int64_t after = WallMs();
    const auto low = static_cast<std::uint32_t>(before);
    // Offsets from low are compared, not the values, because the low 32 bits may wrap between the
    // reads. With low at 4294967290 and tick at 4, the offset is 10, although tick is the smaller
    // number.
    EXPECT_LE(static_cast<std::uint32_t>(tick - low), static_cast<std::uint32_t>(after) - low);
    EXPECT_GE(us / 1000, before);
    EXPECT_LE(us / 1000, after);
}

TEST(TickTest, SteadyClockFollowsTheTestSourceAndIsMonotonicWithout)
{
    {
        // The inner scope ends the scripted source before the real steady clock is read below.
        FakeTick tick(5000);
        EXPECT_EQ(Platform::GetSteadyTickMs(), 5000);
        tick.Set(5250);
        EXPECT_EQ(Platform::GetSteadyTickMs(), 5250);
    }
    // The direct reading can lie between a and b only if both sides share the same epoch and unit.
    const std::int64_t a = Platform::GetSteadyTickMs();
    const auto steadyMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch()).count();
    const std::int64_t b = Platform::GetSteadyTickMs();
    EXPECT_LE(a, steadyMs);
    EXPECT_LE(steadyMs, b);
}

TEST(SleepTest, TimeoutsSplitIntoSecondsAndMicroseconds)
{
    struct Case { unsigned ms; long sec; long usec; };
    // 1500 ms gives 1 s and 500 * 1000 us. The last case is 2147483000 us in total, just under the
    // signed 32-bit maximum of 2147483647; one more millisecond would exceed it.
    for (const Case& c : {Case{0, 0, 0}, Case{1500, 1, 500000}, Case{999, 0, 999000}, Case{2147483, 2147, 483000}})
    {
        const auto t = Platform::SleepTimeoutForMs(c.ms);
        EXPECT_EQ(t.sec, c.sec) << c.ms;
        EXPECT_EQ(t.usec, c.usec) << c.ms;
    }
    const auto us = Platform::SleepTimeoutForUs(2500000);
    EXPECT_EQ(us.sec, 2);
    EXPECT_EQ(us.usec, 500000);
}

TEST(SleepTest, ZeroAndNegativeReturnAtOnce)
{
    // Read as unsigned, -5 us would be more than an hour: returning within the generous limit
    // tells the two apart without timing the calls.
    TestSupport::Gate returned;
    // The calls run on their own thread so that one which does not return fails the test instead
    // of hanging it.
    std::thread sleeper([&returned]() {
        Platform::ThreadSleep(0);
        Platform::ThreadWaitUS(0);
        Platform::ThreadWaitUS(-5);
        returned.Open();
    });
    const bool ok = returned.Wait();
    // Detached before the assertion, which may leave the function: destroying a joinable
    // std::thread terminates the process.
    sleeper.detach();  // left behind only when the test fails
    ASSERT_TRUE(ok);
    const auto before = std::chrono::steady_clock::now();
    Platform::ThreadSleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(19));
}

TEST(WaitThreadTest, DeadlineCarriesNanoseconds)
{
    // 900000000 + 999000000 ns is 1899000000, so one second is carried and 899000000 ns remain.
    const std::timespec now{100, 900000000};
    const std::timespec d = Platform::AddMsToTimespec(now, 999);
    EXPECT_EQ(d.tv_sec, 101);
    EXPECT_EQ(d.tv_nsec, 899000000);
}

namespace
{
    // The gate belongs to the caller and must outlive the thread that waits on it.
    void* WaitForGate(void* gate)
    {
        static_cast<TestSupport::Gate*>(gate)->Wait();
        return nullptr;
    }
}

TEST(WaitThreadTest, EndedOwnAndTimeout)
{
    // A thread cannot wait for its own end, so this gives 1. Below, 0 means the thread ended and 2
    // that the time ran out.
    EXPECT_EQ(Platform::WaitThread(reinterpret_cast<void*>(pthread_self()), 1000), 1);

    TestSupport::Gate open;
    open.Open();
    pthread_t quick;
    ASSERT_EQ(pthread_create(&quick, nullptr, &WaitForGate, &open), 0);
    EXPECT_EQ(Platform::WaitThread(reinterpret_cast<void*>(quick), 10000), 0);

    TestSupport::Gate held;  // the thread ends only when the test lets it
    pthread_t slow;
    ASSERT_EQ(pthread_create(&slow, nullptr, &WaitForGate, &held), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Platform::WaitThread(reinterpret_cast<void*>(slow), 100), 2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    held.Open();
    EXPECT_EQ(pthread_join(slow, nullptr), 0);  // still joinable after the time-out
}

TEST(ChangeDateTest, RunsTheScriptWithTheDateAsOneArgument)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("args.txt");
    QFile script(dir.filePath("ChangeDate.sh"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes its argument count before the first argument, so the leading "1:" shows
    // that the date was not split. The digits are month, day, hour, minute and year: 03 05 14 07
    // 2024.
    script.write(QString("#!/bin/sh\necho \"$#:$1\" > '%1'\n").arg(out).toUtf8());
    // Closing writes out the buffered text, which must be in the file before the shell reads it.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    Platform::ChangeSystemDateTimeIn(dir.path().toStdString(), QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    // The result is read with no further wait, so the call above must return only after the script
    // has ended.
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll().trimmed().toStdString(), "1:030514072024");
}

namespace
{
    // Runs the date script with SIGCHLD blocked, and tells on the standard error whether the
    // signal dispositions changed.
    [[noreturn]] void ChangeDateWithSigChldBlocked(const std::string& folder)
    {
        const TestSupport::SigChldBlocked blocked;
        Platform::ChangeSystemDateTimeIn(folder, QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
        const bool same = blocked.PipeAsBefore() && blocked.ChldAsBefore();
        std::fprintf(stderr, "ended, dispositions %s\n", same ? "as before" : "changed");
        // Ends the process without running destructors, so the signal is still blocked at exit.
        std::_Exit(0);
    }
}

// In a fresh process whose every thread blocks SIGCHLD (a host that takes its signals with
// sigwait or a signalfd): the script runs on this process's streams, its end is seen, and the
// process's signal dispositions stay as they were.
TEST(ChangeDateDeathTest, TheScriptNeedsNoSignalAndLeavesTheDispositionsAsTheyWere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile script(dir.filePath("ChangeDate.sh"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"script: $#:$1\" >&2\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The order of the two lines matters: the script's output has to come before "ended", which
    // shows the call waited for it.
    EXPECT_EXIT(ChangeDateWithSigChldBlocked(dir.path().toStdString()),
                ::testing::ExitedWithCode(0), "script: 1:030514072024\nended, dispositions as before\n");
}

TEST(ChangeDateTest, MissingScriptRaises)
{
    try
    {
        Platform::ChangeSystemDateTimeIn("/nonexistent", QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
        // Reached only if nothing was thrown; without it a silent return would pass.
        FAIL();
    }
    catch (const ESS::Exception& e)
    {
        EXPECT_EQ(e.getTextMessage(), L"File not exists /nonexistent/ChangeDate.sh");
    }
}

using TimeDeathTest = ::testing::Test;

TEST_F(TimeDeathTest, NullRecordIsFatal)
{
    EXPECT_DEATH(Platform::TmToUtc(nullptr), "timeptr");
}
