/*
 * Tests an event by which one thread tells another that something is done. The signal is kept, so
 * Ready may come before, during or after the wait. An event constructed with true is bound to its
 * creator: the creator alone may wait on it, another thread has to signal it, and it must have
 * been signalled before it is destroyed. The signalling threads hold a shared pointer of their
 * own, so the event lives until Ready has returned.
 */
#include <chrono>
#include <thread>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "TestSupport/WaitHelpers.h"
#include "Utils/ThreadSyncEvent.h"

using TestSupport::Gate;
using Utils::ThreadSyncEvent;

namespace
{
    using Clock = std::chrono::steady_clock;

    // Measured on the steady clock, so that a change of the system time cannot spoil the bounds.
    long long MsSince(Clock::time_point start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }
}

TEST(ThreadSyncEventTest, SignalGivenBeforeTheWaitIsKeptAndDoesNotBlockTheSignaller)
{
    auto event = boost::make_shared<ThreadSyncEvent>(true);
    std::thread signaller([event]() { ThreadSyncEvent::Ready(event); });
    signaller.join();  // Ready returned although nobody waits yet

    EXPECT_TRUE(event->IsReady());
    const auto start = Clock::now();
    EXPECT_TRUE(event->Wait(10000));
    // Half the time-out is the bound: a wait that returned because of the signal stays far below
    // it, while one that slept its 10 s out would not.
    EXPECT_LT(MsSince(start), 5000);
}

TEST(ThreadSyncEventTest, SignalDuringTheWaitWakesTheWaiter)
{
    // With the infinite time-out a lost signal would hang the test rather than fail it. The finite
    // one takes the path that also watches the time.
    for (Platform::dword timeout : {ThreadSyncEvent::c_infinite, Platform::dword(10000)})
    {
        // The signaller starts when the waiter is about to wait: the signal lands while it waits
        // or just before (kept), never long before.
        auto event = boost::make_shared<ThreadSyncEvent>(true);
        Gate waiting;
        std::thread signaller([event, &waiting]()
            {
                waiting.Wait();
                ThreadSyncEvent::Ready(event);
            });
        const auto start = Clock::now();
        waiting.Open();
        EXPECT_TRUE(event->Wait(timeout));
        EXPECT_LT(MsSince(start), 5000);
        signaller.join();
    }
}

TEST(ThreadSyncEventTest, TimedOutWaitThenLateSignalAllowsDestruction)
{
    auto event = boost::make_shared<ThreadSyncEvent>(true);
    const auto start = Clock::now();
    // Nobody has been asked to signal yet, so the wait must last its full 100 ms. The time-out
    // does not use the event up: a late signal is still accepted.
    EXPECT_FALSE(event->Wait(100));
    EXPECT_GE(MsSince(start), 100);

    std::thread signaller([event]() { ThreadSyncEvent::Ready(event); });
    signaller.join();
    event.reset();  // signalled: no complaint
}

TEST(ThreadSyncEventTest, ZeroTimeOutOnlyLooks)
{
    // Unbound, because this one thread both waits and signals, and a bound event would refuse its
    // Ready.
    ThreadSyncEvent unbound(false);
    EXPECT_FALSE(unbound.Wait(0));
    unbound.Ready();
    EXPECT_TRUE(unbound.Wait(0));
}

TEST(ThreadSyncEventTest, UnboundEventMayBeWaitedOnByAnotherThread)
{
    auto event = boost::make_shared<ThreadSyncEvent>(false);
    bool woke = false;
    std::thread waiter([event, &woke]() { woke = event->Wait(10000); });
    event->Ready();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(ThreadSyncEventTest, ManyHandOversNeverLoseTheSignal)
{
    // The signaller races the waiter afresh in each round, so over 300 rounds the signal can land
    // before, during or after the start of the wait.
    for (int i = 0; i < 300; ++i)
    {
        auto event = boost::make_shared<ThreadSyncEvent>(true);
        std::thread signaller([event]() { ThreadSyncEvent::Ready(event); });
        ASSERT_TRUE(event->Wait(10000)) << "round " << i;
        signaller.join();
    }
}

// The thread is checked even for a wait of 0 ms, which would not block.
TEST(ThreadSyncEventDeathTest, BoundEventWaitedOnByAnotherThread)
{
    EXPECT_DEATH(
        {
            auto event = boost::make_shared<ThreadSyncEvent>(true);
            std::thread other([event]() { event->Wait(0); });
            other.join();
        },
        "Platform::Thread::GetCurrentThreadID\\(\\) == m_waitThreadID.get\\(\\)");
}

// A bound event's creator is its waiter, so a signal from that thread could not reach it while it
// waits.
TEST(ThreadSyncEventDeathTest, BoundEventSignalledByItsCreator)
{
    EXPECT_DEATH(
        {
            ThreadSyncEvent event(true);
            event.Ready();
        },
        "Platform::Thread::GetCurrentThreadID\\(\\) != m_waitThreadID.get\\(\\)");
}

TEST(ThreadSyncEventDeathTest, DestroyedWithoutSignal)
{
    EXPECT_DEATH({ ThreadSyncEvent event(true); }, "m_readyDone.Get\\(\\)");
}

// The failure comes from the assertion in boost's shared_ptr when the null pointer is
// dereferenced.
TEST(ThreadSyncEventDeathTest, StaticReadyOnNullEvent)
{
    EXPECT_DEATH(ThreadSyncEvent::Ready(boost::shared_ptr<ThreadSyncEvent>()), "px != 0");
}
