// Plain functions on a message thread: posted, delayed, blocked and guaranteed-run calls.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/SafeRef.h"
#include "iCore/IMsgProcessorErrorHook.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCoreTestObjects.h"

using namespace iCoreTest;
using iCore::MsgThread;

namespace
{
    // Marks each exception as handled so that it does not leave the message loop, where it would
    // end the process. The text is logged on the message thread and read by the test.
    class SwallowHook : public iCore::IMsgProcessorErrorHook, public Utils::SafeRefServer
    {
    public:
        void OnMsgError(const std::exception& e, iCore::MsgBase*, bool& handled) override
        {
            m_log.Add(e.what());
            handled = true;
        }
        Log m_log;
    };
}

TEST(MsgThreadFnTest, BlockedCallOnTheThreadRunsAtOnceBeforeQueuedMessages)
{
    MsgThread thread("BlockedHere");
    Log log;
    OnThread(thread, [&]()
    {
        iCore::MsgThreadFn(thread, [&]() { log.Add("queued"); });
        // On the thread itself the call cannot be queued and waited for, as the thread would be
        // waiting for itself. The function is run in place, and so gets ahead of the one posted
        // just before.
        iCore::MsgThreadFnBlocked(thread, [&]() { log.Add("blocked"); });
        log.Add("after");
    });
    Flush(thread);
    EXPECT_EQ((std::vector<std::string>{"blocked", "after", "queued"}), log.Items());
}

TEST(MsgThreadFnTest, BlockedCallFromAnotherThreadReturnsAfterItRanThere)
{
    MsgThread thread("Blocked");
    std::atomic<bool> onThread{false};
    std::atomic<bool> done{false};
    iCore::MsgThreadFnBlocked(thread, [&]()
    {
        onThread = thread.InCurrentThreadContext();
        done = true;
    });
    // There is no Flush before these checks: the return of the blocked call alone has to guarantee
    // that the function has run.
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(onThread.load());
}

TEST(MsgThreadFnTest, BlockedCallThatThrowsReturnsNormallyAndTheThreadHandlesIt)
{
    SwallowHook hook;  // outlives the thread, whose processor refers to it
    MsgThread thread("BlockedThrow");
    // Added from a message on the thread, so the hook list does not change while the loop is using
    // the processor.
    OnThread(thread, [&]() { thread.GetProcessor().AddErrorHook(Utils::SafeRef<iCore::IMsgProcessorErrorHook>(&hook)); });
    // The exception stays on the thread and goes to the hook there. The caller is merely released
    // and gets no sign that the function failed.
    EXPECT_NO_THROW(iCore::MsgThreadFnBlocked(thread, []() { throw std::runtime_error("thrown there"); }));
    // The release of the caller does not promise that the hook has been called already, so the log
    // is read only after the thread has finished with that message.
    Flush(thread);
    EXPECT_EQ((std::vector<std::string>{"thrown there"}), hook.m_log.Items());
    thread.BreakAndWait();
}

TEST(MsgThreadFnTest, BlockedCallWhoseBodyIsDroppedReleasesTheCaller)
{
    MsgThread thread("BlockedDropped");
    Gate held;
    std::atomic<bool> ran{false};
    iCore::MsgThreadFn(thread, [&]()
    {
        held.Open();
        // Ends the loop once the blocked call is queued behind this message.
        EXPECT_TRUE(WaitFor([&]() { return thread.IncomingCount() == 1; }));
        thread.Break();
    });
    // The caller is started only once the first message is running, so the blocked call is the one
    // that brings the incoming count to 1.
    ASSERT_TRUE(held.Wait());
    std::thread caller([&]() { iCore::MsgThreadFnBlocked(thread, [&]() { ran = true; }); });
    caller.join();  // released although its function never ran
    thread.Wait();
    EXPECT_FALSE(ran.load());
}

TEST(MsgThreadFnTest, BlockedCallRefusedByAStoppingThreadRaisesBeforeWaiting)
{
    std::wstring error;
    {
        MsgThread thread("BlockedStopping");
        Gate freeing;
        Gate refused;
        std::atomic<int> deleted{0};
        iCore::MsgThreadFn(thread, [&]()
        {
            // With Break called first, the message posted below stays in the queue unrun. Its
            // closure holds the last reference to the Tracked object, so freeing the queue runs
            // the callback, which holds the thread in the stage between the end of the loop and
            // the end of the thread.
            thread.Break();
            // Dropped at the end of the loop, when the thread no longer accepts posts from others.
            auto holder = std::make_shared<Tracked>(deleted, [&]()
            {
                freeing.Open();
                EXPECT_TRUE(refused.Wait());
            });
            iCore::MsgThreadFn(thread, [holder]() {});
        });
        ASSERT_TRUE(freeing.Wait());
        try
        {
            // Has to raise at once: with the loop over, nothing would run the function later.
            iCore::MsgThreadFnBlocked(thread, []() {});
        }
        catch (const ESS::Exception& e)
        {
            error = e.getTextMessage();
        }
        // Must come before the Wait below, which would otherwise wait for a thread that is itself
        // held at this gate.
        refused.Open();
        thread.Wait();
    }
    // A result of 0 means that the text begins with this prefix. The part after the slash varies
    // from run to run and is left out.
    EXPECT_EQ(0u, error.find(L"Can't execute PutMsg because thread BlockedStopping/"));
}

TEST(MsgThreadFnTest, DelayedFunctionRunsOnceAfterTheDelayFromItsStart)
{
    FakeTick tick(40000);
    MsgThread thread("DelayedFn");
    Log log;
    OnThread(thread, [&]() { iCore::MsgThreadFnDelayed(thread, [&]() { log.Add("late"); }, 1); });
    Flush(thread);  // the runner's start message has run: the delay counts from here
    EXPECT_EQ(thread.CreatedCount(), thread.DestroyedCount() + 2);  // the tasker and the runner
    tick.Advance(1);
    ASSERT_TRUE(TimerPass(thread));
    ASSERT_TRUE(log.WaitSize(1));
    // The runner goes only after its function has run, so being seen in the log is not enough; the
    // flushes let its deletion finish before the counts are compared.
    Flush(thread);
    Flush(thread);
    EXPECT_EQ(thread.CreatedCount(), thread.DestroyedCount() + 1);  // the runner deleted itself
    tick.Advance(1000);
    ASSERT_TRUE(TimerPass(thread));
    Flush(thread);
    EXPECT_EQ(1u, log.Size());
}

TEST(MsgThreadFnTest, DelayedFunctionOfAStoppedThreadNeverRunsAndLeaksNothing)
{
    FakeTick tick(40000);
    std::atomic<bool> ran{false};
    {
        MsgThread thread("DelayedStop");
        OnThread(thread, [&]() { iCore::MsgThreadFnDelayed(thread, [&]() { ran = true; }, 100); });
        // The runner has started its delay by now, but the tick is never advanced, so the run is
        // certain to be pending when the thread is destroyed.
        Flush(thread);
    }  // the leak check of the loop's end passes: the runner was destroyed with the owned objects
    EXPECT_FALSE(ran.load());
}

TEST(MsgThreadFnTest, PlainPostBeforeStopMayBeDroppedStrongPostRuns)
{
    std::atomic<bool> plain{false};
    std::atomic<bool> strong{false};
    {
        MsgThread thread("StopSoon");
        iCore::MsgThreadFn(thread, [&]()
        {
            // Both functions are posted after the Break, so both are still queued when this
            // message returns and the loop ends. The plain one is dropped there, while the strong
            // one is run.
            thread.Break();
            iCore::MsgThreadFn(thread, [&]() { plain = true; });
            iCore::MsgThreadFnStrong(thread, [&]() { strong = true; });
        });
        thread.Wait();
    }
    EXPECT_FALSE(plain.load());
    EXPECT_TRUE(strong.load());
}

using MsgThreadFnDeathTest = ::testing::Test;

TEST_F(MsgThreadFnDeathTest, EmptyFunctionsAndBadDelays)
{
    MsgThread thread("FnDeath");
    EXPECT_DEATH(iCore::MsgThreadFn(thread, boost::function<void ()>()), ">>>\nfn\n<<<");
    EXPECT_DEATH(iCore::MsgThreadFnBlocked(thread, boost::function<void ()>()), ">>>\nfn\n<<<");
    EXPECT_DEATH(iCore::MsgThreadFnStrong(thread, boost::function<void ()>()), ">>>\nfn\n<<<");
    // The delayed form checks the function and the delay in a single assertion. The function is
    // valid in both calls, so it is the delay of 0, and then of -3, that fails it.
    EXPECT_DEATH(OnThread(thread, [&]() { iCore::MsgThreadFnDelayed(thread, []() {}, 0); }), "fn && delayMs > 0");
    EXPECT_DEATH(OnThread(thread, [&]() { iCore::MsgThreadFnDelayed(thread, []() {}, -3); }), "fn && delayMs > 0");
}

TEST_F(MsgThreadFnDeathTest, DelayedFromAnotherThread)
{
    MsgThread thread("FnCtx");
    // The delay is kept by a message object made in the caller's context, so the call falls under
    // the rule that such an object is created on its own thread.
    EXPECT_DEATH(iCore::MsgThreadFnDelayed(thread, []() {}, 10), "getMsgThread\\(\\).InCurrentThreadContext\\(\\)");
}
