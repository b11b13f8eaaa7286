// Thread runners: names, start and stop, time-outs, the join contract.
#include <gtest/gtest.h>

#include "Platform/PlatformThread.h"
#include "iCore/CurrentMsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadRunnerFunc.h"
#include "iCoreTestObjects.h"

using namespace iCoreTest;
using iCore::MsgThread;
using iCore::ThreadRunnerFunc;
using iCore::ThreadRunnerFuncProfile;

namespace
{
    // By default both time-outs are 0, the value for which Timeout() returns its second argument.
    // Pass noBreakOnStop as 1 only where the loop ends itself or is meant to get stuck.
    ThreadRunnerFuncProfile Profile(const std::string& name, int noBreakOnStop = 0, int startMs = 0, int stopMs = 0,
                                    bool anyThread = false)
    {
        ThreadRunnerFuncProfile profile;
        profile.noBreakOnStop = noBreakOnStop;
        profile.name = name;
        profile.priority = Platform::Thread::LowPriority;
        profile.startTimeoutMs = startMs;
        profile.stopTimeoutMs = stopMs;
        profile.waitFromAnyThread = anyThread;
        return profile;
    }

    // Runs fn on a platform thread named "T" and joins it.
    void OnThreadNamedT(const std::function<void ()>& fn)
    {
        struct T : Platform::Thread
        {
            explicit T(const std::function<void ()>& f) : Platform::Thread("T"), fn(f) {}
            void Go()
            {
                EXPECT_EQ(0, StartThread());
                // Waiting here lets fn capture the caller's locals by reference: they outlive the
                // thread, and the caller reads them only after it has ended.
                WaitThreadEnd();
            }
            void run() override { fn(); }
            std::function<void ()> fn;
        } t(fn);
        t.Go();
    }
}

TEST(ThreadRunnerTest, HostAndMessageThreadNames)
{
    std::string creator;
    std::string host;
    std::string message;
    std::string current;
    OnThreadNamedT([&]()
    {
        creator = Platform::Thread::GetCurrentThreadName();
        ThreadRunnerFunc runner(Profile("Bridge", 0, 0, 0, true), [&](MsgThread& thread)
        {
            message = thread.GetName();
            current = iCore::CurrentMsgThread().GetName();
        });
        host = runner.HostName();
    });
    EXPECT_EQ(0u, creator.find("T/"));
    // If the creator is called T/x, the host is HostBridge/T/x and the message thread
    // Bridge/HostBridge/T/x: each thread puts its own name in front of its maker's.
    EXPECT_EQ("HostBridge/" + creator, host);
    EXPECT_EQ("Bridge/HostBridge/" + creator, message);
    EXPECT_EQ(message, current);
}

TEST(ThreadRunnerTest, ConstructionReturnsAfterTheStartUpFunctionAndItsPostsAreKept)
{
    std::atomic<bool> started{false};
    Log log;
    {
        ThreadRunnerFunc runner(Profile("Starter"), [&](MsgThread& thread)
        {
            EXPECT_TRUE(thread.InCurrentThreadContext());
            iCore::MsgThreadFn(thread, [&]() { log.Add("posted from start-up"); });
            started = true;
        });
        // The flag is checked without waiting because the constructor returns only after the
        // start-up function. The posted message may run later, so it is awaited while the runner
        // still exists.
        EXPECT_TRUE(started.load());
        EXPECT_TRUE(log.WaitSize(1));
    }
    EXPECT_EQ((std::vector<std::string>{"posted from start-up"}), log.Items());
}

TEST(ThreadRunnerTest, StopBreaksALoopThatStillHasWork)
{
    std::atomic<int> rounds{0};
    {
        ThreadRunnerFunc runner(Profile("Busy"), [&](MsgThread& thread)
        {
            // A message that re-posts itself forever.
            auto again = std::make_shared<std::function<void ()>>();
            *again = [&thread, &rounds, weak = std::weak_ptr<std::function<void ()>>(again)]()
            {
                rounds.fetch_add(1);
                if (auto self = weak.lock())
                    iCore::MsgThreadFn(thread, [self]() { (*self)(); });
            };
            iCore::MsgThreadFn(thread, [again]() { (*again)(); });
        });
        ASSERT_TRUE(WaitFor([&]() { return rounds.load() > 10; }));
    }
    // Getting here is the check: the runner's destructor returned although a further message was
    // always on its way.
    SUCCEED();
}

TEST(ThreadRunnerTest, JoinThreadBeforeDestructionAndTheEndAwaitedFromAnotherThread)
{
    // waitFromAnyThread is true because JoinThread is called from a thread other than the creator.
    // The pointer lets the test choose when the destructor runs, after that join.
    std::unique_ptr<ThreadRunnerFunc> runner(new ThreadRunnerFunc(Profile("Join", 0, 0, 0, true), [](MsgThread&) {}));
    bool joined = false;
    std::thread other([&]() { joined = runner->JoinThread(); });
    other.join();
    EXPECT_TRUE(joined);
    runner.reset();  // no second join
}

TEST(ThreadRunnerTest, LoopEndingByItselfWithNoBreakOnStop)
{
    ThreadRunnerFunc runner(Profile("Self", 1, 0, 2000), [](MsgThread& thread)
    {
        // With noBreakOnStop set, this posted Break is what ends the loop, so JoinThread can
        // succeed within its 2000 ms.
        iCore::MsgThreadFn(thread, [&thread]() { thread.Break(); });
    });
    EXPECT_TRUE(runner.JoinThread());
}

TEST(ThreadRunnerTest, StartTimeOutReportedThroughTheFlag)
{
    Gate release;
    bool timedOut = false;
    {
        // The start-up function blocks on the gate, so the 20 ms start time-out passes and the
        // constructor returns with the flag set. The gate is declared outside the block because
        // the runner's thread may still be using it until the runner is destroyed.
        ThreadRunnerFunc runner(Profile("Slow", 0, 20, 0), [&](MsgThread&) { EXPECT_TRUE(release.Wait()); },
                                &timedOut);
        EXPECT_TRUE(timedOut);
        release.Open();
    }  // the stop signalled now reaches the host once it gets there
    EXPECT_TRUE(timedOut);
}

TEST(ThreadRunnerTest, TimeoutValues)
{
    // Zero selects the second argument, whatever it is; a positive value such as 250 is returned
    // unchanged.
    EXPECT_EQ(0xFFFFFFFFu, ThreadRunnerFunc::Timeout(0, 0xFFFFFFFF));
    EXPECT_EQ(5u, ThreadRunnerFunc::Timeout(0, 5));
    EXPECT_EQ(250u, ThreadRunnerFunc::Timeout(250, 0xFFFFFFFF));
}

using ThreadRunnerDeathTest = ::testing::Test;

TEST_F(ThreadRunnerDeathTest, LoopThatDoesNotEndWithinTheStopTimeOut)
{
    // Nothing posts a Break and noBreakOnStop is 1, so the loop goes on past the 50 ms stop
    // time-out and the destructor's join fails. The parentheses are escaped because the expected
    // text is a regular expression.
    EXPECT_DEATH({ ThreadRunnerFunc runner(Profile("Stuck", 1, 0, 50), [](MsgThread&) {}); },
                 "JoinThread\\(\\) && \"Run timeout\"");
}

TEST_F(ThreadRunnerDeathTest, SecondJoin)
{
    ThreadRunnerFunc runner(Profile("Twice"), [](MsgThread&) {});
    EXPECT_TRUE(runner.JoinThread());
    // Only the second join runs in the death test's child process; the parent's runner stays
    // joined once and is destroyed normally.
    EXPECT_DEATH(runner.JoinThread(), "!m_threadJoined");
}

TEST_F(ThreadRunnerDeathTest, NegativeTimeOut)
{
    EXPECT_DEATH(ThreadRunnerFunc::Timeout(-1, 0), "value >= 0");
}

TEST_F(ThreadRunnerDeathTest, StartTimeOutWithoutFlag)
{
    // Without a flag to report through, the same 20 ms time-out ends the process. The wait on the
    // gate is limited to 5 seconds, so the start-up function cannot block forever if the process
    // survives.
    EXPECT_DEATH(
        {
            Gate never;
            ThreadRunnerFunc runner(Profile("Late", 0, 20, 0), [&](MsgThread&) { never.Wait(std::chrono::seconds(5)); });
        },
        "Creation timeout");
}
