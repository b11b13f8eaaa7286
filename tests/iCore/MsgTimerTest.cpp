// Message timers: interval rules, one-shot and repeating runs, restarts, tags, stop.
// Time is driven through the injected tick.
#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgTimer.h"
#include "iCoreTestObjects.h"

using namespace iCoreTest;
using iCore::MsgThread;

namespace
{
    // The owner, and the timer inside it, are created and deleted on m_thread. m_tick is declared
    // first, so the injected tick exists before the thread starts and is destroyed after it.
    class MsgTimerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            OnThread(m_thread, [this]() { m_owner = new TimerOwner(m_thread); });
        }
        void TearDown() override
        {
            OnThread(m_thread, [this]() { delete m_owner; });
        }

        // Lets the timer thread look at the current tick and the owner's thread run what it got.
        void Pass()
        {
            // A failed ASSERT leaves this helper only; the calling test carries on with its next
            // line.
            ASSERT_TRUE(TimerPass(m_thread));
            Flush(m_thread);
        }

        // Capturing the arguments by reference relies on OnThread returning after the function has
        // run. The tests rely on the same thing when they read the timer's state right after a
        // start.
        void Start(Platform::dword interval, bool repeat)
        {
            OnThread(m_thread, [&]() { m_owner->m_timer.Start(interval, repeat); });
        }

        FakeTick m_tick{100000};
        MsgThread m_thread{"Timers"};
        TimerOwner* m_owner = nullptr;
    };

    // Gives the text of the refusal, or an empty string when the start was accepted. In the
    // accepted case the timer is left running and the caller has to stop it.
    std::wstring StartError(iCore::MsgTimerT<int>& timer, Platform::dword interval)
    {
        try
        {
            timer.Start(interval, false);
        }
        catch (const ESS::Exception& e)
        {
            return e.getTextMessage();
        }
        return L"";
    }
}

TEST_F(MsgTimerTest, IntervalsOutsideOneToFifteenDaysAreRefused)
{
    struct Case
    {
        Platform::dword interval;
        const wchar_t* error;
    };
    // The upper limit is 15 days in milliseconds: 15 * 24 * 60 * 60 * 1000 = 1296000000. That
    // value is still accepted and one more is refused.
    const Case cases[] = {
        {0, L"Bad iCore::MsgTimer interval: 0"},
        {1, L""},
        {1296000000, L""},
        {1296000001, L"Bad iCore::MsgTimer interval: 1296000001"},
        {0xFFFFFFFF, L"Bad iCore::MsgTimer interval: 4294967295"},
    };
    OnThread(m_thread, [&]()
    {
        for (const Case& c : cases)
        {
            // A refused start leaves a running timer alone, so without this Stop the run accepted
            // for 1296000000 would still be enabled when 1296000001 is checked.
            m_owner->m_timer.Stop();
            EXPECT_EQ(c.error, StartError(m_owner->m_timer, c.interval)) << c.interval;
            // An empty expected text begins with the terminating zero, so the timer has to be
            // enabled exactly in the cases where no error is expected.
            EXPECT_EQ(c.error[0] == 0, m_owner->m_timer.Enabled()) << c.interval;
        }
        m_owner->m_timer.Stop();
    });
}

TEST_F(MsgTimerTest, RefusedStartLeavesARunningTimerAsItWas)
{
    Start(1000, false);
    OnThread(m_thread, [&]() { EXPECT_FALSE(StartError(m_owner->m_timer, 0).empty()); });
    // 999 + 1 makes the 1000 of the original start. Firing exactly then shows that the refused
    // call changed neither the interval nor the time already run.
    m_tick.Advance(999);
    Pass();
    EXPECT_EQ(0, m_owner->m_fired.load());
    EXPECT_TRUE(m_owner->m_timer.Enabled());
    m_tick.Advance(1);
    Pass();
    EXPECT_EQ(1, m_owner->m_fired.load());
}

TEST_F(MsgTimerTest, OneShotPostsOneEventAndIsDisabledAfterwards)
{
    Start(50, false);
    EXPECT_TRUE(m_owner->m_timer.Enabled());
    EXPECT_FALSE(m_owner->m_timer.Repeated());
    m_tick.Advance(50);
    Pass();
    EXPECT_EQ(1, m_owner->m_fired.load());
    EXPECT_EQ(&m_owner->m_timer, m_owner->m_lastTimer);
    EXPECT_FALSE(m_owner->m_timer.Enabled());
    // Ten further intervals pass without a second event.
    m_tick.Advance(500);
    Pass();
    EXPECT_EQ(1, m_owner->m_fired.load());
}

TEST_F(MsgTimerTest, RepeatingTimerPostsOncePerRunUntilStopped)
{
    Start(100, true);
    EXPECT_TRUE(m_owner->m_timer.Repeated());
    for (int i = 1; i <= 3; ++i)
    {
        m_tick.Advance(100);
        Pass();
        EXPECT_EQ(i, m_owner->m_fired.load());
        EXPECT_TRUE(m_owner->m_timer.Enabled());
    }
    OnThread(m_thread, [&]() { m_owner->m_timer.Stop(); });
    EXPECT_FALSE(m_owner->m_timer.Enabled());
    // Ten periods go by after Stop, and the count stays at the 3 events from the loop.
    m_tick.Advance(1000);
    Pass();
    EXPECT_EQ(3, m_owner->m_fired.load());
}

TEST_F(MsgTimerTest, StartOnARunningTimerDiscardsTheTimeAlreadyRun)
{
    Start(100, false);
    m_tick.Advance(60);
    // Restarting at 60 moves the expiry from 100 to 160. The next step reaches 100, where the
    // first start would have fired, and the last one reaches 160.
    Start(100, false);
    m_tick.Advance(40);  // 100 after the first start
    Pass();
    EXPECT_EQ(0, m_owner->m_fired.load());
    m_tick.Advance(60);  // 100 after the second
    Pass();
    EXPECT_EQ(1, m_owner->m_fired.load());
}

TEST_F(MsgTimerTest, StopOnAnIdleTimerHasNoEffect)
{
    OnThread(m_thread, [&]()
    {
        m_owner->m_timer.Stop();
        m_owner->m_timer.Stop();
        EXPECT_FALSE(m_owner->m_timer.Enabled());
    });
}

TEST_F(MsgTimerTest, EventAlreadyPostedStillRunsAfterStop)
{
    // The timer fires while its owner's thread is busy; Stop cannot recall the posted event.
    Start(10, false);
    // The expiry is posted from inside a message that occupies the owner's thread, so it has to
    // wait in the queue until after Stop.
    OnThread(m_thread, [&]()
    {
        m_tick.Advance(10);
        EXPECT_TRUE(TimerPass(m_thread));
        m_owner->m_timer.Stop();
    });
    // Flushing is enough, as the event is already in the queue and no further timer pass is
    // needed. A handler must therefore tolerate one call after Stop, whereas MsgTimerEx suppresses
    // such a late expiry.
    Flush(m_thread);
    EXPECT_EQ(1, m_owner->m_fired.load());
}

TEST_F(MsgTimerTest, TagIsReadOnlyAfterItWasSet)
{
    OnThread(m_thread, [&]()
    {
        m_owner->m_timer.setTag(7);
        EXPECT_EQ(7, m_owner->m_timer.getTag());
    });
}

TEST_F(MsgTimerTest, DebugInfoNamesTheOwnersClass)
{
    EXPECT_EQ("iCoreTest::TimerOwner", m_owner->m_timer.DebugInfo());
}

using MsgTimerDeathTest = MsgTimerTest;

TEST_F(MsgTimerDeathTest, TagBeforeSet)
{
    // SetUp makes a new owner and nothing has set its timer's tag, so reading it trips the
    // assertion.
    EXPECT_DEATH(m_owner->m_timer.getTag(), "!m_tagEmpty");
}

TEST_F(MsgTimerDeathTest, OwnerDestroyedWhileItsTimerIsListed)
{
    // A timer that outlives its owner's message-object part is caught when the owner goes.
    struct BadOwner : iCore::MsgObject
    {
        explicit BadOwner(MsgThread& thread) : iCore::MsgObject(thread) {}
        void OnTimer(iCore::IMsgTimer*) {}
    };
    EXPECT_DEATH(OnThread(m_thread, [&]()
    {
        BadOwner* owner = new BadOwner(m_thread);
        // The timer is allocated separately instead of being a member. A member would be destroyed
        // before the MsgObject base of its owner, while this one is still there when the base
        // destructor runs.
        auto* timer = new iCore::MsgTimerT<int>(owner, &BadOwner::OnTimer);
        timer->Start(1000, false);
        delete owner;
    }), "!blockEvent");
}
