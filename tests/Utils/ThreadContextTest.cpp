/*
 * Exercises how a ThreadContext hands work to another thread and how a ThreadContextChecker ties
 * an object to the thread that made it. Most tests take a context from a JobThread, send a job
 * through it and examine what the job recorded on the target thread. A synchronous run registers a
 * pair of waiter and target for as long as it waits; BlockCount reads these pairs from whichever
 * thread asks. Tests that register pairs by hand must therefore remove them, or later counts would
 * be off. Death tests run their statement in a child process, so what it leaves behind does not
 * reach the others.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "JobThread.h"
#include "TestSupport/WaitHelpers.h"
#include "Platform/PlatformThread.h"
#include "Utils/ThreadContext.h"
#include "Utils/ThreadContextChecker.h"
#include "Utils/ThreadNames.h"

using TestUtils::Fatal;
using TestUtils::Gate;
using TestUtils::JobThread;
using Utils::ThreadContext;

namespace
{
    // Milliseconds for synchronous runs that are expected to succeed. Running over is fatal, so
    // the value is far above what the jobs need and a slow machine does not end the test process.
    constexpr Platform::dword c_long = 10000;

    // Drops whatever is posted. If a function still runs under such a context, the context must
    // have called it directly.
    ThreadContext::RunFn NeverRuns()
    {
        return [](const boost::function<void ()>&, int) {};
    }
}

TEST(ThreadContextTest, SyncRunOnOwnThreadRunsAtOnceWithoutBlock)
{
    // The second argument makes the calling thread the target, so no job has to be posted to find
    // out the target's id.
    ThreadContext own(NeverRuns(), true);
    EXPECT_TRUE(own.IsCurrent());
    // Starts at -1 so that the expected 0 can only come from inside the function.
    int blocks = -1;
    bool ran = false;
    // A limit of 0 ms is enough here: on its own thread the context calls the function directly
    // and waits for nothing.
    own.RunSync([&]() { ran = true; blocks = ThreadContext::BlockCount(); }, 0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(0, blocks);
}

TEST(ThreadContextTest, SyncRunExecutesOnTargetAndHoldsBlockMeanwhile)
{
    JobThread worker("ctx-worker");
    ThreadContext ctx = worker.Context();
    EXPECT_FALSE(ctx.IsCurrent());

    Platform::Thread::ThreadID ranOn = nullptr;
    int blocks = -1;
    // Capturing locals by reference is sound because RunSync returns after the job has run, or
    // else ends the process on time-out.
    ctx.RunSync([&]()
        {
            ranOn = Platform::Thread::GetCurrentThreadID();
            blocks = ThreadContext::BlockCount();
        }, c_long);

    EXPECT_EQ(ctx.TargetThreadId(), ranOn);
    EXPECT_NE(Platform::Thread::GetCurrentThreadID(), ranOn);
    // The job saw the pair of this thread and the worker. By the time RunSync returned the pair
    // was gone, hence the 0 below.
    EXPECT_EQ(1, blocks);
    EXPECT_EQ(0, ThreadContext::BlockCount());
}

TEST(ThreadContextTest, ContextWithGivenIdDoesNotAskTheThread)
{
    int posted = 0;
    Platform::Thread::ThreadID fake = reinterpret_cast<Platform::Thread::ThreadID>(0x1234);
    // The post function counts its calls, so the 0 below shows that neither the constructor nor
    // TargetThreadId posted a job to learn the id.
    ThreadContext ctx([&](const boost::function<void ()>&, int) { ++posted; }, false, fake);
    EXPECT_EQ(fake, ctx.TargetThreadId());
    EXPECT_EQ(0, posted);
    EXPECT_FALSE(ctx.IsCurrent());
}

TEST(ThreadContextTest, AsyncRunPassesTheDelayAndRunsOnTarget)
{
    JobThread worker("ctx-async");
    ThreadContext ctx = worker.Context();
    Gate done;
    std::atomic<bool> onTarget{false};
    ctx.RunAsync([&]()
        {
            onTarget = ctx.IsCurrent();
            done.Open();
        }, 25);
    // The job stores onTarget before it opens the gate, so the checks must stay behind this wait.
    // It also keeps the captured locals alive until the job has used them.
    ASSERT_TRUE(done.WaitOpen());
    EXPECT_TRUE(onTarget);
    EXPECT_EQ(25, worker.LastDelay());
}

TEST(ThreadContextTest, JobsOfADestroyedContextAreSkippedButACopysStillRun)
{
    JobThread worker("ctx-alive");
    auto first = std::make_unique<ThreadContext>(worker.Context());
    ThreadContext copy(*first);

    Gate started, release;
    std::atomic<bool> firstRan{false}, copyRan{false};
    // This job occupies the worker until release opens, which gives the test time to destroy the
    // first context while its job is still queued.
    copy.RunAsync([&]() { started.Open(); release.WaitOpen(); });
    ASSERT_TRUE(started.WaitOpen());  // the worker is busy: the next jobs wait in its queue

    first->RunAsync([&]() { firstRan = true; });
    copy.RunAsync([&]() { copyRan = true; });
    // Whether a job is skipped depends on the context it was posted through, not on the worker:
    // the copy's job sits behind it in the same queue and still runs.
    first.reset();
    release.Open();

    copy.RunSync([]() {}, c_long);  // everything posted before has been dealt with
    EXPECT_FALSE(firstRan);
    EXPECT_TRUE(copyRan);
}

TEST(ThreadContextTest, TwoThreadsMayRunSyncOnTheSameThirdThreadAtOnce)
{
    JobThread target("ctx-target");
    ThreadContext ctx = target.Context();
    std::atomic<int> maxBlocks{0};

    // Both callers wait for the same target, whose jobs run one after the other. The first job
    // polls until it counts 2 pairs. The second may find just its own pair left, but the maximum
    // is already 2, so it returns at once.
    auto caller = [&]()
        {
            ctx.RunSync([&]()
                {
                    // Wait (bounded) until the other caller has registered its block too.
                    TestSupport::WaitFor([&maxBlocks]() {
                        // Both jobs run on the target thread, so this load and store cannot
                        // interleave with the other job's.
                        maxBlocks = std::max(maxBlocks.load(), ThreadContext::BlockCount());
                        return maxBlocks >= 2;
                    });
                }, c_long);
        };
    JobThread a("ctx-a"), b("ctx-b");
    Gate aDone, bDone;
    // The gate opens after RunSync has returned and the caller's pair is gone. With both gates
    // open, the final count of 0 is settled.
    a.Post([&]() { caller(); aDone.Open(); });
    b.Post([&]() { caller(); bDone.Open(); });
    ASSERT_TRUE(aDone.WaitOpen(10000));
    ASSERT_TRUE(bDone.WaitOpen(10000));
    EXPECT_EQ(2, maxBlocks.load());
    EXPECT_EQ(0, ThreadContext::BlockCount());
}

TEST(ThreadContextTest, ThrowingFunctionStillUnblocksAndWakesTheWaiter)
{
    JobThread worker("ctx-throw");
    ThreadContext ctx = worker.Context();
    // The exception stays on the worker: RunSync returns normally, and the caller learns nothing
    // of the failure from it.
    ctx.RunSync([]() { throw std::runtime_error("job failed"); }, c_long);
    EXPECT_EQ(0, ThreadContext::BlockCount());
    ctx.RunSync([]() {}, c_long);  // the worker carried on after the throw
    // The empty job above ran behind the throwing one, so the worker has finished with the
    // exception before the count is read.
    EXPECT_EQ(1, worker.Thrown());
}

TEST(ThreadContextTest, UnblockActionRemovesOnlyItsOwnPair)
{
    auto* t1 = reinterpret_cast<Platform::Thread::ThreadID>(0x10);
    auto* t2 = reinterpret_cast<Platform::Thread::ThreadID>(0x20);
    auto* t3 = reinterpret_cast<Platform::Thread::ThreadID>(0x30);
    // RegisterBlock hands back the action that removes the pair again. The two pairs share the
    // target 0x20, so an action that searched by target alone could remove the wrong one.
    auto unblock12 = ThreadContext::RegisterBlock(t1, t2);
    auto unblock32 = ThreadContext::RegisterBlock(t3, t2);
    EXPECT_EQ(2, ThreadContext::BlockCount());
    unblock12();
    EXPECT_EQ(1, ThreadContext::BlockCount());
    // Registering the same pair twice is fatal, so getting through here proves that the first
    // action really removed it.
    auto again12 = ThreadContext::RegisterBlock(t1, t2);  // free again
    again12();
    unblock32();
    EXPECT_EQ(0, ThreadContext::BlockCount());
}

TEST(ThreadContextTest, ThreeThreadCycleIsNotDetected)
{
    auto* t1 = reinterpret_cast<Platform::Thread::ThreadID>(0x11);
    auto* t2 = reinterpret_cast<Platform::Thread::ThreadID>(0x22);
    auto* t3 = reinterpret_cast<Platform::Thread::ThreadID>(0x33);
    // No pair is the direct reverse of another: when 0x33 -> 0x11 is registered, 0x11 -> 0x33 is
    // absent and just the chain through 0x22 leads back. All three registrations go through.
    auto u12 = ThreadContext::RegisterBlock(t1, t2);
    auto u23 = ThreadContext::RegisterBlock(t2, t3);
    auto u31 = ThreadContext::RegisterBlock(t3, t1);
    u12();
    u23();
    u31();
    EXPECT_EQ(0, ThreadContext::BlockCount());
}

// The first run registers main -> B, so the job's run back, B -> main, meets its exact reverse and
// is fatal. Instance is called first because the thread that makes the name table is entered as
// "main". The worker's name has its creator's appended, which gives "B/main" in the message.
TEST(ThreadContextDeathTest, SyncCallBackIntoTheWaitingThreadIsADeadlock)
{
    // main runs synchronously on B; B's function runs synchronously back on main.
    EXPECT_DEATH(
        {
            Utils::ThreadNames::Instance();  // the test thread is "main"
            ThreadContext mainCtx(NeverRuns(), true);
            JobThread b("B");
            ThreadContext bCtx = b.Context();
            bCtx.RunSync([&]() { mainCtx.RunSync([]() {}, c_long); }, c_long);
        },
        "Deadlock detected; B/main \\([0-9]+\\) -> main \\([0-9]+\\)");
}

// The message gives ids in decimal: 0x41 is 65 and 0x42 is 66. The action u is kept but not
// called, so the first pair is still registered when the second call comes.
TEST(ThreadContextDeathTest, DuplicateBlock)
{
    auto* t1 = reinterpret_cast<Platform::Thread::ThreadID>(0x41);
    auto* t2 = reinterpret_cast<Platform::Thread::ThreadID>(0x42);
    EXPECT_DEATH(
        {
            auto u = ThreadContext::RegisterBlock(t1, t2);
            ThreadContext::RegisterBlock(t1, t2);
        },
        "duplicate; 65 -> 66");
}

// An unblock action is good for one call. The second finds its pair already removed, and the check
// on the index fails.
TEST(ThreadContextDeathTest, UnblockTwice)
{
    EXPECT_DEATH(
        {
            auto u = ThreadContext::RegisterBlock(reinterpret_cast<Platform::Thread::ThreadID>(0x51),
                                                  reinterpret_cast<Platform::Thread::ThreadID>(0x52));
            u();
            u();
        },
        Fatal("i >= 0"));
}

// The wait gives up after 20 ms while the job sleeps for 300. A synchronous run has no way to
// report this to its caller, so the process ends.
TEST(ThreadContextDeathTest, SyncRunOverTimeIsFatal)
{
    EXPECT_DEATH(
        {
            JobThread worker("slow");
            ThreadContext ctx = worker.Context();
            ctx.RunSync([]() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }, 20);
        },
        Fatal("event->Wait\\(timeout\\)"));
}

// Empty functions are refused at the call itself. The context here would drop a posted job, so the
// check cannot be left to the moment the job runs.
TEST(ThreadContextDeathTest, ContractBreaches)
{
    ThreadContext own(NeverRuns(), true);
    EXPECT_DEATH(ThreadContext(ThreadContext::RunFn(), true), Fatal("runInThreadFn"));
    EXPECT_DEATH(own.RunAsync(boost::function<void ()>()), Fatal("fn"));
    EXPECT_DEATH(own.RunSync(boost::function<void ()>(), 0), Fatal("fn"));
}

// ---- thread-context checker -------------------------------------------------------------------

TEST(ThreadContextCheckerTest, PassesOnItsThreadAndAnswersCurrentElsewhere)
{
    Utils::ThreadContextChecker checker;
    EXPECT_TRUE(checker.Current());
    checker.Assert();
    bool otherCurrent = true;
    // The flag starts as true, so false afterwards shows that the other thread really wrote its
    // answer. The join must come before the read.
    std::thread other([&]() { otherCurrent = checker.Current(); });
    other.join();
    EXPECT_FALSE(otherCurrent);
}

TEST(ThreadContextCheckerTest, EmptiedCheckerPassesOnAnyThread)
{
    // Held by pointer so that the other thread can run the destructor, which makes the same check
    // as Assert.
    auto checker = std::make_unique<Utils::ThreadContextChecker>();
    checker->SetEmpty();
    std::thread other([&]()
        {
            checker->Assert();
            checker.reset();  // destruction checks too, and passes
        });
    other.join();
    EXPECT_EQ(nullptr, checker);
}

// Assert and destruction are both fatal on a foreign thread. An emptied checker passes Assert
// anywhere, but asking it for Current is fatal even on the thread that made it, since it no longer
// has a thread to compare with.
TEST(ThreadContextCheckerDeathTest, WrongThreads)
{
    EXPECT_DEATH(
        {
            Utils::ThreadContextChecker checker;
            std::thread other([&]() { checker.Assert(); });
            other.join();
        },
        Fatal("Current\\(\\)"));
    EXPECT_DEATH(
        {
            auto checker = std::make_unique<Utils::ThreadContextChecker>();
            std::thread other([&]() { checker.reset(); });
            other.join();
        },
        Fatal("Current\\(\\)"));
    EXPECT_DEATH(
        {
            Utils::ThreadContextChecker checker;
            checker.SetEmpty();
            checker.Current();
        },
        Fatal("!m_empty"));
}
