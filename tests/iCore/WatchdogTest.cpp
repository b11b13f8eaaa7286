// The timer thread's watchdog: a message thread whose one message runs longer than its limit is
// reported once, naming the message; a hook can cancel the report. (Every message thread of the
// system is built with the limit 0, which turns it off.) Time is driven through the injected tick.
#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgParam.h"
#include "iCore/TimerThread.h"
#include "iCore/TimerThreadUser.h"
#include "iCoreTestObjects.h"

using namespace iCoreTest;

namespace
{
    // Cancels the watchdog's assertion and records its text.
    class SuppressWatchdog : public ESS::ExceptionHook
    {
    public:
        SuppressWatchdog() { ESS::RegisterHook(this); }
        ~SuppressWatchdog() override { ESS::UnregisterHook(this); }
        void Hook(const ESS::BaseException* e) override
        {
            const std::wstring text = e->getTextMessage();
            if (text.find(L"Watchdog for thread!! ") != 0)
                return;
            m_log.Add(Utils::WstringToUtf8(text));
            ESS_THROW(iCore::TimerThread::SuppressWatchdogException, "suppressed");
        }
        Log m_log;
    };

    using StubMsg = iCore::MsgParam<StubDestination*, void (StubDestination::*)(int), int>;

    // Moves the tick on by more than a second and lets the watchdog pass run.
    void WatchdogPass(FakeTick& tick, iCore::TimerThread& timers)
    {
        tick.Advance(1001);
        ASSERT_TRUE(iCoreTest::TimerPass(timers));
    }
}

TEST(WatchdogTest, OffWithoutALimit)
{
    EXPECT_EQ(0, iCore::GetMaxMessageTimeMs());
    FakeTick tick(10000);
    iCore::TimerThreadUser user(0);
    StubDestination dest;
    StubMsg msg(&dest, &StubDestination::Call, 1, true);
    user.BeginMsg(&msg);
    std::string text;
    EXPECT_FALSE(user.MsgFreeze(tick.Get() + 100000, text));
    user.EndMsg();
}

TEST(WatchdogTest, StuckMessageIsReportedOnceByName)
{
    SuppressWatchdog hook;
    FakeTick tick(10000);
    iCore::TimerThreadUser user(500);
    iCore::TimerThread& timers = user.GetTimerThread();
    StubDestination dest;
    StubMsg msg(&dest, &StubDestination::Call, 1, true);

    user.BeginMsg(&msg);          // the message starts and does not end
    WatchdogPass(tick, timers);   // the counter is seen for the first time
    EXPECT_EQ(0u, hook.m_log.Size());
    WatchdogPass(tick, timers);   // unchanged for more than 500 ms
    ASSERT_TRUE(hook.m_log.WaitSize(1));
    EXPECT_EQ("Watchdog for thread!! " + StubMsg::StaticTypeName(), hook.m_log.Items()[0]);
    WatchdogPass(tick, timers);   // at most once per thread
    EXPECT_EQ(1u, hook.m_log.Size());
    user.EndMsg();
}

TEST(WatchdogTest, MessagesThatKeepMovingAreNotReported)
{
    SuppressWatchdog hook;
    FakeTick tick(10000);
    iCore::TimerThreadUser user(500);
    iCore::TimerThread& timers = user.GetTimerThread();
    StubDestination dest;
    StubMsg msg(&dest, &StubDestination::Call, 1, true);
    for (int i = 0; i < 4; ++i)
    {
        user.BeginMsg(&msg);
        user.EndMsg();
        WatchdogPass(tick, timers);
    }
    user.Idle();  // idle threads are never stuck
    WatchdogPass(tick, timers);
    WatchdogPass(tick, timers);
    EXPECT_EQ(0u, hook.m_log.Size());
}

using WatchdogDeathTest = ::testing::Test;

TEST_F(WatchdogDeathTest, StuckMessageEndsTheProcessWithoutAHook)
{
    EXPECT_DEATH(
        {
            FakeTick tick(10000);
            iCore::TimerThreadUser user(500);
            StubDestination dest;
            StubMsg msg(&dest, &StubDestination::Call, 1, true);
            user.BeginMsg(&msg);
            for (int i = 0; i < 3; ++i)
                WatchdogPass(tick, user.GetTimerThread());
        },
        "Watchdog for thread!! Msg ");
}
