// The message loop: ordering and fairness, waking, breaking, the end of the loop, posting to a
// thread that no longer runs, the queue dump and the misuse that ends the process.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformThread.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCoreTestObjects.h"

using namespace iCoreTest;
using iCore::MsgThread;

TEST(MsgThreadTest, LocalRunGivesWayToIncomingAfterFourMessages)
{
    // Five local posts and one incoming post made while the first runs: L1..L4, L5, I1.
    MsgThread thread("Fair");
    TestObject* obj = nullptr;
    OnThread(thread, [&]() { obj = new TestObject(thread); });

    Log log;
    Gate runningFirst;
    Gate incomingPosted;
    iCore::MsgThreadFn(thread, [&]()
    {
        for (int i = 1; i <= 5; ++i)
        {
            // The number is captured by value because the functions run after this loop has ended.
            obj->PutFunctor([&, i]()
            {
                log.Add("L" + std::to_string(i));
                if (i != 1)
                    return;
                runningFirst.Open();
                EXPECT_TRUE(incomingPosted.Wait());
            });
        }
    });
    ASSERT_TRUE(runningFirst.Wait());
    // Posted from the test's thread while L1 is held, so it arrives as incoming when the other
    // four are already in the local queue. It is placed behind them, which is why even L5 comes
    // first.
    obj->PutFunctor([&]() { log.Add("I1"); });
    incomingPosted.Open();

    ASSERT_TRUE(log.WaitSize(6));
    EXPECT_EQ((std::vector<std::string>{"L1", "L2", "L3", "L4", "L5", "I1"}), log.Items());
    OnThread(thread, [&]() { delete obj; });
}

TEST(MsgThreadTest, ChainOfLocalRepostsCannotStarveIncoming)
{
    // Each local message posts the next one; the incoming one gets in behind the fifth.
    MsgThread thread("Chain");
    TestObject* obj = nullptr;
    OnThread(thread, [&]() { obj = new TestObject(thread); });

    Log log;
    Gate runningFirst;
    Gate incomingPosted;
    // Each step refers to this function by reference, so it must outlive the last message. The
    // wait for 11 entries, ten steps and I1, sees to that.
    std::function<void (int)> chain = [&](int i)
    {
        log.Add("C" + std::to_string(i));
        // The next step is posted before the wait below, so C2 is already in the local queue when
        // I1 arrives.
        if (i < 10)
            obj->PutFunctor([&chain, i]() { chain(i + 1); });
        if (i == 1)
        {
            runningFirst.Open();
            EXPECT_TRUE(incomingPosted.Wait());
        }
    };
    obj->PutFunctor([&]() { chain(1); });
    ASSERT_TRUE(runningFirst.Wait());
    obj->PutFunctor([&]() { log.Add("I1"); });
    incomingPosted.Open();

    ASSERT_TRUE(log.WaitSize(11));
    // Incoming messages are taken in after four messages, C1 to C4. By then C5 is already waiting,
    // so I1 goes behind it, but ahead of C6, which is posted only when C5 runs.
    const std::vector<std::string> expected{"C1", "C2", "C3", "C4", "C5", "I1", "C6", "C7", "C8", "C9", "C10"};
    EXPECT_EQ(expected, log.Items());
    OnThread(thread, [&]() { delete obj; });
}

TEST(MsgThreadTest, IdleThreadIsWokenByAPostFromAnotherThread)
{
    MsgThread thread("Idle");
    TestObject* obj = nullptr;
    OnThread(thread, [&]() { obj = new TestObject(thread); });
    // Each round waits for its own post before making the next, so the thread can run out of work
    // in between. A wake-up that got lost would show as a failed wait.
    for (int round = 0; round < 20; ++round)
    {
        Gate done;
        obj->PutFunctor([&]() { done.Open(); });
        ASSERT_TRUE(done.Wait());
    }
    OnThread(thread, [&]() { delete obj; });
}

TEST(MsgThreadTest, IdentityAndCurrentThreadInsideMessages)
{
    MsgThread thread("Ident");
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.InCurrentThreadContext());
    // The full name is the given one, a slash and the name of the creating thread. The checks
    // inside the message show that the new thread also bears this full name itself.
    EXPECT_EQ("Ident/" + Platform::Thread::GetCurrentThreadName(), thread.GetName());
    OnThread(thread, [&]()
    {
        EXPECT_TRUE(thread.InCurrentThreadContext());
        EXPECT_EQ(thread.GetName(), Platform::Thread::GetCurrentThreadName());
        EXPECT_EQ(thread.GetThreadId(), Platform::Thread::GetCurrentThreadID());
    });
}

TEST(MsgThreadTest, BreakLetsTheRunningMessageFinishAndDropsTheRest)
{
    std::atomic<int> deleted{0};
    std::atomic<int> handled{0};
    // Starts at -1 so that a callback that never ran cannot pass for an object that handled 0
    // messages.
    std::atomic<int> handledByObject{-1};
    Gate running;
    Gate release;
    {
        MsgThread thread("Break");
        TestObject* obj = nullptr;
        OnThread(thread, [&]()
        {
            obj = new TestObject(thread, iCore::MsgObject::OwnedByThread,
                                 [&]() { handledByObject = obj->m_handled.load(); });
        });
        obj->PutFunctor([&]()
        {
            running.Open();
            EXPECT_TRUE(release.Wait());
            handled.fetch_add(1);
        });
        ASSERT_TRUE(running.Wait());
        // Posted while the first message is held at the gate, so both are sure to be waiting when
        // Break is called. Each carries a Tracked parameter, which gives the 2 deletions expected
        // at the end.
        obj->PutMsg(obj, &TestObject::OnTracked, new Tracked(deleted), false);
        obj->PutMsg(obj, &TestObject::OnTracked, new Tracked(deleted), false);
        thread.Break();
        release.Open();
        thread.Wait();
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_EQ(1, handled.load());
    }
    EXPECT_EQ(0, handledByObject.load());  // destroyed with the loop; its queued messages never ran
    EXPECT_EQ(2, deleted.load());
}

TEST(MsgThreadTest, PutMsgAfterTheLoopEndedRaisesAndLeavesTheMessageToTheCaller)
{
    // The destination lives on a second thread that keeps running, so the refusal can only come
    // from the state of the thread posted to.
    MsgThread other("Other");
    TestObject* dest = nullptr;
    OnThread(other, [&]() { dest = new TestObject(other); });

    MsgThread thread("Stopped");
    thread.BreakAndWait();
    ASSERT_EQ(MsgThread::StStopped, thread.GetState());

    std::atomic<int> deleted{0};
    iCore::MsgBase* msg = iCore::MsgObject::CreateMsg(dest, &TestObject::OnTracked, new Tracked(deleted), false);
    const std::string expected = fmt::format("Can't execute PutMsg because thread Stopped/{}[{}] is not running",
                                             Platform::Thread::GetCurrentThreadName(),
                                             fmt::ptr(thread.GetThreadId()));
    try
    {
        thread.PutMsg(msg);
        FAIL() << "no exception";
    }
    catch (const ESS::Exception& e)
    {
        EXPECT_EQ(Utils::LocaleStringToUnicode(expected), e.getTextMessage());
    }
    EXPECT_EQ(0, deleted.load());  // still the caller's
    delete msg;
    EXPECT_EQ(1, deleted.load());
    OnThread(other, [&]() { delete dest; });
}

TEST(MsgThreadTest, BreakAndWaitReturnsAtOnceForAnEndedLoopAndTheFixedFormJoins)
{
    Gate finishFreeing;
    std::atomic<bool> opened{false};
    std::atomic<int> deleted{0};
    MsgThread thread("Ended");
    // A message left in the queue when the loop ends: its deletion (with the state already
    // stopped) holds the OS thread until the gate opens.
    iCore::MsgThreadFn(thread, [&]()
    {
        // Called before the post, so the loop ends when this message returns and the holder's
        // message is left behind in the queue.
        thread.Break();
        auto holder = std::make_shared<Tracked>(deleted, [&]() { EXPECT_TRUE(finishFreeing.Wait()); });
        iCore::MsgThreadFn(thread, [holder]() {});
    });
    ASSERT_TRUE(WaitFor([&]() { return thread.GetState() == MsgThread::StStopped; }));
    thread.BreakAndWait();  // the loop has ended: no join, although the OS thread still runs

    std::thread opener([&]()
    {
        // Set before the gate opens, so finding it true after the join shows that the join lasted
        // at least until this point. The opener needs its own thread because the test's thread is
        // blocked in that join.
        opened = true;
        finishFreeing.Open();
    });
    thread.BreakAndWaitFixed();  // joins: returns only after the gate opened
    EXPECT_TRUE(opened.load());
    opener.join();
}

TEST(MsgThreadTest, DestroyingAThreadWhoseLoopHasEndedWaitsForItsOsThread)
{
    Gate finishFreeing;
    std::atomic<bool> opened{false};
    std::atomic<int> deleted{0};
    auto thread = std::make_unique<MsgThread>("EndedGoes");
    // The messages go through this reference and not through the unique_ptr, which reset() empties
    // before it runs the destructor, while the OS thread is still busy.
    MsgThread& t = *thread;
    // As above: the OS thread is held in the deletion of a queued message after the loop ended.
    iCore::MsgThreadFn(t, [&]()
    {
        t.Break();
        auto holder = std::make_shared<Tracked>(deleted, [&]() { EXPECT_TRUE(finishFreeing.Wait()); });
        iCore::MsgThreadFn(t, [holder]() {});
    });
    ASSERT_TRUE(WaitFor([&]() { return t.GetState() == MsgThread::StStopped; }));

    std::thread opener([&]()
    {
        opened = true;
        finishFreeing.Open();
    });
    thread.reset();  // returns only after the OS thread has finished with the members
    EXPECT_TRUE(opened.load());
    EXPECT_EQ(1, deleted.load());
    opener.join();
}

TEST(MsgThreadTest, QueueDumpShowsHeadAndTailAroundTheGapMark)
{
    MsgThread thread("Dump");
    TestObject* obj = nullptr;
    OnThread(thread, [&]() { obj = new TestObject(thread); });
    std::string dump;
    std::string fullDump;
    OnThread(thread, [&]()
    {
        for (int i = 0; i < 10; ++i)
            obj->PutMsg(obj, &TestObject::OnInt, i);
        // A limit of 5 is shared between the two ends and rounded up, so three entries from each
        // end are listed: 0 to 2 and 7 to 9. With the limit of 10 below, all ten fit and there is
        // no gap mark.
        thread.GetMsgQueueDebugInfo(dump, 5);
        thread.GetMsgQueueDebugInfo(fullDump, 10);
    });
    const std::string name = typeid(iCore::MsgParam<TestObject*, void (TestObject::*)(int), int>).name();
    std::string expected = "Total messages in quick queue 10\nList, from head to tail:\n";
    for (int i : {0, 1, 2})
        expected += std::to_string(i) + ": " + name + "\n";
    expected += "(...)\n";
    for (int i : {7, 8, 9})
        expected += std::to_string(i) + ": " + name + "\n";
    EXPECT_EQ(expected, dump);
    EXPECT_EQ(std::string::npos, fullDump.find("(...)"));
    EXPECT_NE(std::string::npos, fullDump.find("\n9: "));
    Flush(thread);
    // Dumping takes nothing out of the queue: all ten messages still run afterwards, and 0 + 1 +
    // ... + 9 = 45.
    EXPECT_EQ(45, obj->m_sum.load());
    OnThread(thread, [&]() { delete obj; });
}

TEST(MsgThreadTest, PostsMadeWhileTheQueueIsFreedAreDropped)
{
    // A message dropped at the end of the loop whose destruction posts to the same thread: the
    // post is taken and dropped, a guaranteed-run function still runs, the process goes on.
    std::atomic<bool> plainRan{false};
    std::atomic<bool> strongRan{false};
    std::atomic<bool> destructorRan{false};
    std::atomic<int> freed{0};
    {
        MsgThread thread("Freeing");
        // Runs on the thread itself while the queue is being freed, so its two posts reach a loop
        // that takes no more turns. The last flag shows that neither post threw and cut the
        // callback short.
        auto postOnDestroy = [&]()
        {
            iCore::MsgThreadFn(thread, [&plainRan]() { plainRan = true; });
            thread.RunStrong([&strongRan]() { strongRan = true; });
            destructorRan = true;
        };
        iCore::MsgThreadFn(thread, [&]()
        {
            // Break comes first so that the message posted below is never run. Its closure is then
            // the last owner of the Tracked object, whose destruction starts the callback.
            thread.Break();
            auto holder = std::make_shared<Tracked>(freed, postOnDestroy);
            iCore::MsgThreadFn(thread, [holder]() {});
        });
        thread.Wait();
    }
    EXPECT_EQ(1, freed.load());
    EXPECT_TRUE(destructorRan.load());
    EXPECT_FALSE(plainRan.load());
    EXPECT_TRUE(strongRan.load());
}

TEST(MsgThreadTest, ContextRunsFunctionsOnTheThread)
{
    MsgThread thread("Context");
    Utils::ThreadContext context = thread.CreateContext();
    EXPECT_FALSE(context.IsCurrent());
    std::atomic<bool> ran{false};
    // The flag is read with no Flush in between, so RunSync has to return only after the function
    // has run on the thread.
    context.RunSync([&]() { ran = thread.InCurrentThreadContext(); }, 5000);
    EXPECT_TRUE(ran.load());
}

using MsgThreadDeathTest = ::testing::Test;

TEST_F(MsgThreadDeathTest, ObjectAliveAtTheEndOfTheLoopIsALeak)
{
    // The two created objects are the thread's own async tasker and the TestObject. Only the
    // tasker is destroyed, which gives the counts 2 and 1 in the expected text.
    EXPECT_DEATH(
        {
            MsgThread thread("Leak");
            OnThread(thread, [&]() { new TestObject(thread); });
        },
        "Msg object leak: created 2 != destroyed 1");
}

// A thread that waited for its own end would never get there, so the call is refused by an
// assertion.
TEST_F(MsgThreadDeathTest, WaitOnTheThreadItself)
{
    MsgThread thread("SelfWait");
    EXPECT_DEATH(OnThread(thread, [&]() { thread.Wait(); }), "!InCurrentThreadContext\\(\\)");
}

TEST_F(MsgThreadDeathTest, ObjectDestroyedInsideItsOwnMessage)
{
    MsgThread thread("Self");
    TestObject* obj = nullptr;
    OnThread(thread, [&]() { obj = new TestObject(thread); });
    // The object is destroyed by a function that is being delivered to it, so the delivery would
    // go on with an object that no longer exists. The destructor detects this and ends the
    // process.
    EXPECT_DEATH(
        {
            obj->PutFunctor([&]() { delete obj; });
            Flush(thread);
        },
        "Delete self!");
    // The process that died was the child made for the death test. In this one the object is still
    // alive and has to go before the thread does, or the leak check would fail.
    OnThread(thread, [&]() { delete obj; });
}

TEST_F(MsgThreadDeathTest, ExceptionLeavingAMessageEndsTheProcess)
{
    // Reported through the thread's guarded region ("MsgThread::run"), or, where the platform
    // lets exceptions pass for maximal diagnostics (as here), by the runtime's termination.
    MsgThread thread("Throws");
    // The pattern asks only for the exception's own text and not for the name of the guarded
    // region, so it does not depend on which of the two ways ended the process.
    EXPECT_DEATH(
        {
            iCore::MsgThreadFn(thread, []() { throw std::runtime_error("escaped"); });
            Flush(thread);
        },
        "escaped");
}

// The creating thread's id is remembered and compared in the destructor, so a MsgThread has to be
// destroyed on the thread that made it. The creator here just joins the thread that does the
// delete.
TEST_F(MsgThreadDeathTest, DestroyedOnAnotherThreadThanTheCreator)
{
    EXPECT_DEATH(
        {
            MsgThread* thread = new MsgThread("Owner");
            std::thread other([thread]() { delete thread; });
            other.join();
        },
        "m_ownerThreadId == Platform::Thread::GetCurrentThreadID\\(\\)");
}
