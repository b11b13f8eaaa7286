// The callback timer: only the newest start calls back, stop is final, restarts from inside the
// callback, bad intervals, destruction with a pending start. Time is driven through the injected tick.
#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgTimerEx.h"
#include "iCoreTestObjects.h"

using namespace iCoreTest;
using iCore::MsgThread;
using iCore::MsgTimerEx;

namespace
{
    // The timer is created and deleted on m_thread, the thread that Start and Stop assert they run
    // on. Members are built in declaration order and destroyed in reverse, so the tick and the log
    // exist before the thread starts and outlast it. Callbacks write to the log through the
    // captured fixture pointer.
    class MsgTimerExTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            OnThread(m_thread, [this]() { m_timer = new MsgTimerEx(m_thread); });
        }
        void TearDown() override
        {
            OnThread(m_thread, [this]() { delete m_timer; });
        }

        void Pass()
        {
            ASSERT_TRUE(TimerPass(m_thread));
            Flush(m_thread);
            Flush(m_thread);  // cleanups posted by the callbacks
        }

        // The name is captured by value because the function runs long after the caller's
        // temporary string is gone.
        std::function<void ()> Logger(const std::string& name)
        {
            return [this, name]() { m_log.Add(name); };
        }

        FakeTick m_tick{300000};
        Log m_log;
        MsgThread m_thread{"TimerEx"};
        MsgTimerEx* m_timer = nullptr;
    };
}

TEST_F(MsgTimerExTest, RestartInOneMessageCallsOnlyTheNewestFunctionOnce)
{
    OnThread(m_thread, [&]()
    {
        // Both starts share one message, so no expiry can be handled between them and the second
        // start always replaces a pending one.
        m_timer->Start(Logger("f"), 100, false);
        m_timer->Start(Logger("g"), 100, false);
    });
    m_tick.Advance(100);
    Pass();
    // A second, much longer step would expose a late "f" or a repeated "g".
    m_tick.Advance(1000);
    Pass();
    EXPECT_EQ((std::vector<std::string>{"g"}), m_log.Items());
    EXPECT_FALSE(m_timer->IsActive());
    EXPECT_EQ(0u, m_timer->InnerCount());  // both inner timers cleaned up
}

TEST_F(MsgTimerExTest, PeriodicUntilStopAndNothingAfterStopEvenWithAnExpiryQueued)
{
    OnThread(m_thread, [&]() { m_timer->Start(Logger("f"), 50, true); });
    for (std::size_t i = 1; i <= 3; ++i)
    {
        m_tick.Advance(50);
        Pass();
        EXPECT_EQ(i, m_log.Size());
    }
    OnThread(m_thread, [&]()
    {
        // The next expiry is posted while this message holds the thread, then the timer stops.
        m_tick.Advance(50);
        EXPECT_TRUE(TimerPass(m_thread));
        m_timer->Stop();
    });
    // Runs the expiry queued before Stop. The count has to stay at the 3 reached in the loop, so
    // Stop also silences an expiry that is already posted.
    Pass();
    m_tick.Advance(500);
    Pass();
    EXPECT_EQ(3u, m_log.Size());
}

TEST_F(MsgTimerExTest, OneShotCallbackMayStartAgain)
{
    OnThread(m_thread, [&]()
    {
        m_timer->Start([this]()
        {
            m_log.Add("first");
            // Restarts while the outer function is still executing. "second" is due 20 after this
            // callback runs, which is 30 after the outer start.
            m_timer->Start(Logger("second"), 20, false);
        }, 10, false);
    });
    m_tick.Advance(10);
    Pass();
    // Finishing the first one-shot must not mark the start made inside its callback as inactive.
    EXPECT_TRUE(m_timer->IsActive());
    m_tick.Advance(20);
    Pass();
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), m_log.Items());
    EXPECT_FALSE(m_timer->IsActive());
}

TEST_F(MsgTimerExTest, BadIntervalThrowsAndLeavesNoTimerRunning)
{
    std::wstring error;
    OnThread(m_thread, [&]()
    {
        m_timer->Start(Logger("running"), 100, true);
        try
        {
            // The refused start still ends the periodic run begun above: the timer is inactive
            // afterwards and "running" is never logged. A plain MsgTimerT differs, since a refused
            // Start leaves its current run untouched.
            m_timer->Start(Logger("never"), 0, false);
        }
        catch (const ESS::Exception& e)
        {
            error = e.getTextMessage();
        }
        EXPECT_FALSE(m_timer->IsActive());
    });
    EXPECT_EQ(L"Bad iCore::MsgTimer interval: 0", error);
    m_tick.Advance(1000);
    Pass();
    EXPECT_EQ(0u, m_log.Size());
}

TEST_F(MsgTimerExTest, NegativeIntervalIsRefusedAsAHugeOne)
{
    std::wstring error;
    OnThread(m_thread, [&]()
    {
        try
        {
            // Converted to an unsigned 32-bit value, -1 becomes 4294967295. That is above the
            // longest accepted interval, so the same range check refuses it and the message shows
            // the converted number.
            m_timer->Start(Logger("never"), -1, false);
        }
        catch (const ESS::Exception& e)
        {
            error = e.getTextMessage();
        }
    });
    EXPECT_EQ(L"Bad iCore::MsgTimer interval: 4294967295", error);
}

TEST_F(MsgTimerExTest, StopOnAFreshOrStoppedTimerDoesNothing)
{
    OnThread(m_thread, [&]()
    {
        m_timer->Stop();
        m_timer->Start(Logger("f"), 10, false);
        m_timer->Stop();
        m_timer->Stop();
        EXPECT_FALSE(m_timer->IsActive());
    });
    m_tick.Advance(100);
    Pass();
    EXPECT_EQ(0u, m_log.Size());
}

TEST_F(MsgTimerExTest, DestroyingWithAPendingStartCancelsIt)
{
    MsgTimerEx* other = nullptr;
    OnThread(m_thread, [&]()
    {
        other = new MsgTimerEx(m_thread);
        // The function logs to the fixture, not to the timer, so a callback that outlived the
        // timer would show up in the final size check.
        other->Start(Logger("cancelled"), 10, false);
    });
    OnThread(m_thread, [&]()
    {
        // Its expiry is already queued when it goes.
        m_tick.Advance(10);
        EXPECT_TRUE(TimerPass(m_thread));
        delete other;
    });
    Pass();
    EXPECT_EQ(0u, m_log.Size());
}

using MsgTimerExDeathTest = MsgTimerExTest;

TEST_F(MsgTimerExDeathTest, UsedOffItsThread)
{
    // Called straight from the test's thread, which is not m_thread. The pattern is a regular
    // expression, hence the escaped parentheses.
    EXPECT_DEATH(m_timer->Start(Logger("f"), 10, false), "getMsgThread\\(\\).InCurrentThreadContext\\(\\)");
    EXPECT_DEATH(m_timer->Stop(), "getMsgThread\\(\\).InCurrentThreadContext\\(\\)");
}

TEST_F(MsgTimerExDeathTest, EmptyFunction)
{
    // Start is called on the proper thread here, so the thread assertion passes and the check on
    // the empty function is the one that ends the process.
    EXPECT_DEATH(OnThread(m_thread, [&]() { m_timer->Start(boost::function<void ()>(), 10, false); }),
                 ">>>\nfn\n<<<");
}
