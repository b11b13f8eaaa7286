// The tick timer over a tick source the test drives.

#include <atomic>
#include <cstdint>

#include <gtest/gtest.h>

#include "TestSupport/FakeTick.h"
#include "Utils/FuncRAII.h"
#include "Utils/TimerBase.h"

namespace
{
    // Ticks that the test sets; each reading may advance them, so that a polling wait ends.
    class ScriptedTimer : public Utils::TimerBase
    {
    public:
        unsigned int m_now = 0;
        unsigned int m_stepPerRead = 0;
        mutable unsigned int m_reads = 0;

    private:
        unsigned int GetTicks() const override
        {
            ++m_reads;
            auto* self = const_cast<ScriptedTimer*>(this);
            self->m_now += m_stepPerRead;
            return m_now;
        }
    };
}

TEST(TimerBaseTest, StoppedTimerNeverRunsOut)
{
    ScriptedTimer t;
    for (unsigned int now : {0u, 100u, 0xFFFFFFFFu})
    {
        t.m_now = now;
        EXPECT_FALSE(t.TimeOut());
    }
    t.Set(100, false);
    t.Stop();
    t.m_now += 1000;
    EXPECT_FALSE(t.TimeOut());
}

TEST(TimerBaseTest, OneShotRunsOutOnceThenStops)
{
    ScriptedTimer t;
    t.m_now = 1000;
    t.Set(100, false);
    EXPECT_EQ(1000u, t.StartVal());
    t.m_now = 1099;
    EXPECT_FALSE(t.TimeOut());
    t.m_now = 1100;
    EXPECT_TRUE(t.TimeOut());
    t.m_now = 5000;
    EXPECT_FALSE(t.TimeOut());
    EXPECT_EQ(0u, t.StartVal());
}

TEST(TimerBaseTest, AutoRestartCountsTheNextPeriodFromThePoll)
{
    ScriptedTimer t;
    t.Set(100, true);
    t.m_now = 130;  // polled 30 late
    EXPECT_TRUE(t.TimeOut());
    t.m_now = 229;
    EXPECT_FALSE(t.TimeOut());
    t.m_now = 230;
    EXPECT_TRUE(t.TimeOut());
}

TEST(TimerBaseTest, ElapsedTicksSurviveTheCounterWrap)
{
    ScriptedTimer t;
    t.m_now = 0xFFFFFFF0u;
    t.Reset();
    t.m_now = 16;
    EXPECT_EQ(32u, t.Get());
    t.Set(40, false);  // start 16
    t.m_now = 55;
    EXPECT_FALSE(t.TimeOut());
    t.m_now = 56;
    EXPECT_TRUE(t.TimeOut());
}

TEST(TimerBaseTest, WaitPollsUntilTheTicksHavePassed)
{
    ScriptedTimer t;
    t.Wait(0);
    t.Sleep(0);
    EXPECT_EQ(0u, t.m_reads);  // returned at once

    t.m_stepPerRead = 10;
    t.Wait(95);
    EXPECT_GE(t.m_now, 95u);
    EXPECT_FALSE(t.TimeOut());  // stopped afterwards
    const unsigned int before = t.m_now;
    t.Sleep(50);                // the base class polls too
    EXPECT_GE(t.m_now - before, 50u);
}

TEST(TimerTicksTest, ReadsThePlatformTick)
{
    TestSupport::FakeTick tick(0xFFFFFFF0u);
    Utils::TimerTicks t;
    t.Reset();
    tick.Set(16);
    EXPECT_EQ(32u, t.Get());
    t.Set(5, false);
    tick.Set(21);
    EXPECT_TRUE(t.TimeOut());
}

// The system timer sleeps with the platform's sleep: it reads no tick and leaves an armed timer as
// it was (the base class's Sleep polls the ticks and re-arms the timer for its wait).
TEST(TimerTicksTest, SleepReadsNoTickAndLeavesTheTimer)
{
    static std::atomic<std::uint32_t> reads{0};
    Platform::SetTickSourceForTests([]() -> std::uint32_t { return 100 + reads.fetch_add(1); });
    const Utils::FuncRAII restore([]() { Platform::SetTickSourceForTests(nullptr); });
    Utils::TimerTicks t;
    t.Set(1000, false);
    const unsigned int start = t.StartVal();
    const std::uint32_t before = reads.load();
    t.Sleep(0);
    t.Sleep(1);
    EXPECT_EQ(before, reads.load());
    EXPECT_EQ(start, t.StartVal());
    EXPECT_FALSE(t.TimeOut());  // the interval armed above still runs
}
