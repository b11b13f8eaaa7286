/*
 * Covers three helpers: one starts a named thread owned by a handle, one runs a function under a
 * time limit, and one ends the process when a scope outlives its time. Destroying the thread
 * handle waits for the thread, so the tests reset it before they read what the thread wrote into
 * captured locals. The timing tests mostly use gates rather than sleeps, so that the order of
 * events is forced and not merely likely.
 */
#include <atomic>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "JobThread.h"
#include "Platform/PlatformThread.h"
#include "Utils/RaiiWatchdog.h"
#include "Utils/ThreadNames.h"
#include "Utils/ThreadRunFn.h"

using TestUtils::Fatal;
using TestUtils::Gate;

namespace
{
    using ThreadID = Platform::Thread::ThreadID;
}

TEST(ThreadRunFnTest, ThreadIsNamedAfterItsCreator)
{
    // Read at run time because it becomes part of the expected names: with a creator called
    // "main", an empty name gives "ThreadRunFn/main" and "worker" gives "worker/main".
    const std::string creator = Platform::Thread::GetCurrentThreadName();
    const struct
    {
        const char* given;
        std::string expected;
    } cases[] = {
        {"", "ThreadRunFn/" + creator},
        {"worker", "worker/" + creator},
    };
    for (const auto& c : cases)
    {
        std::string name;
        // Resetting the returned handle at once waits for the thread to end, so the captured name
        // is complete when it is compared.
        Utils::CreateThreadRunFn([&name]() { name = Platform::Thread::GetCurrentThreadName(); }, c.given).reset();
        EXPECT_EQ(c.expected, name);
    }
}

TEST(ThreadRunFnTest, ThreadRunsAndIsRegisteredWhenTheCallReturns)
{
    Gate release;
    auto handle = Utils::CreateThreadRunFn([&release]() { release.WaitOpen(); }, "probe");
    // The gate keeps the function from ending, so the entry must be there as soon as the creating
    // call has returned. After the reset it must be gone, because the C library may give the same
    // id to a later thread.
    EXPECT_NE(std::string::npos, Utils::ThreadNames::Instance().OwnInfo().find(": probe/"));
    release.Open();
    handle.reset();
    EXPECT_EQ(std::string::npos, Utils::ThreadNames::Instance().OwnInfo().find(": probe/"));
}

TEST(ThreadRunFnTest, EndFunctionRunsOnTheNewThreadAfterTheFunction)
{
    std::string order;
    ThreadID fnThread = nullptr, endThread = nullptr;
    // Both functions append to the string without a lock. That works because they run in turn on
    // the same new thread and the reset waits for it.
    Utils::CreateThreadRunFn([&]() { order += "fn "; fnThread = Platform::Thread::GetCurrentThreadID(); }, "x",
                             [&]() { order += "end"; endThread = Platform::Thread::GetCurrentThreadID(); })
        .reset();
    EXPECT_EQ("fn end", order);
    EXPECT_EQ(fnThread, endThread);
    EXPECT_NE(Platform::Thread::GetCurrentThreadID(), fnThread);
}

TEST(ThreadRunFnTest, DestroyingTheHandleWaitsForTheFunction)
{
    // The function cannot finish before the handle is being destroyed: only a destruction that
    // waits for it sees it finished.
    std::atomic<bool> finished{false};
    Gate started, destroying;
    auto handle = Utils::CreateThreadRunFn([&]()
        {
            started.Open();
            destroying.Wait();
            finished = true;
        });
    ASSERT_TRUE(started.WaitOpen());
    destroying.Open();
    handle.reset();
    EXPECT_TRUE(finished);
}

// The texts go to stderr because that is what a death test matches. The pattern wants "end ran"
// directly after "throwing", so the end function must run before the process is brought down.
TEST(ThreadRunFnDeathTest, EndFunctionRunsAlsoWhenTheFunctionThrows)
{
    EXPECT_DEATH(
        Utils::CreateThreadRunFn([]() { std::cerr << "throwing" << std::endl; throw std::runtime_error("boom"); },
                                 "thrower", []() { std::cerr << "end ran" << std::endl; })
            .reset(),
        "throwing\nend ran");  // then the thread body's guard ends the process
}

TEST(ThreadRunFnDeathTest, EmptyFunction)
{
    // Both entry points refuse an empty function. The second call has a valid error function, so
    // the empty fn is the sole cause of its failure.
    EXPECT_DEATH(Utils::CreateThreadRunFn(boost::function<void ()>()), Fatal("fn"));
    EXPECT_DEATH(Utils::RunWithTimeout(boost::function<void ()>(), 10, []() {}), Fatal("fn"));
}

// ---- run with time-out ------------------------------------------------------------------------

TEST(RunWithTimeoutTest, FunctionInTimeNeverCallsOnError)
{
    int errors = 0;
    bool ran = false;
    Utils::RunWithTimeout([&ran]() { ran = true; }, 10000, [&errors]() { ++errors; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(0, errors);
}

TEST(RunWithTimeoutTest, LateFunctionGetsOneErrorCallOnTheWatcherWhileItRuns)
{
    // 0 and below make a single attempt; 20 ms runs out while the function waits for the error.
    for (int timeout : {20, 0, -5})
    {
        // These are atomic because the watcher's thread writes them while this one is inside
        // RunWithTimeout.
        std::atomic<int> errors{0};
        std::atomic<ThreadID> errorThread{nullptr};
        Gate errorSeen;
        bool fnSawError = false;
        // The function cannot finish before onError opens the gate. Were onError held back until
        // the function had ended, this wait would run out after 10 s and fnSawError would stay
        // false.
        Utils::RunWithTimeout([&]() { fnSawError = errorSeen.WaitOpen(10000); }, timeout,
                              [&]()
                              {
                                  ++errors;
                                  errorThread = Platform::Thread::GetCurrentThreadID();
                                  errorSeen.Open();
                              });
        EXPECT_TRUE(fnSawError) << timeout;  // onError ran while fn was still running
        EXPECT_EQ(1, errors.load()) << timeout;
        EXPECT_NE(Platform::Thread::GetCurrentThreadID(), errorThread.load());
    }
}

TEST(RunWithTimeoutTest, ExceptionFromTheFunctionReachesTheCaller)
{
    // A function that throws within its time is not a time-out: the exception passes through with
    // its type and onError is left alone.
    int errors = 0;
    EXPECT_THROW(Utils::RunWithTimeout([]() { throw std::runtime_error("x"); }, 10000, [&errors]() { ++errors; }),
                 std::runtime_error);
    EXPECT_EQ(0, errors);
}

TEST(RunWithTimeoutDeathTest, OverTimeWithoutErrorFunction)
{
    EXPECT_DEATH(Utils::RunWithTimeout([]() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }, 0,
                                       boost::function<void ()>()),
                 Fatal("onError"));
}

// ---- scope watchdog ---------------------------------------------------------------------------

TEST(RaiiWatchdogTest, DestroyedInTimeHasNoEffect)
{
    int calls = 0;
    {
        Utils::RaiiWatchdog dog(10000, [&calls]() { ++calls; });
    }
    {
        // Neither the negative time nor the empty callback is refused as such. Leaving the scope
        // straight away ends the watchdog without needing the callback.
        Utils::RaiiWatchdog forever(-1, {});
    }
    EXPECT_EQ(0, calls);
}

// The callback does not save the process: its text appears first and the fatal error follows. The
// scope sleeps for 10 s against a limit of 10 ms, so the process ends long before the destructor
// could stop the watchdog. With an empty callback the error is a different one, which names the
// missing function.
TEST(RaiiWatchdogDeathTest, OutlivingItsTime)
{
    EXPECT_DEATH(
        {
            Utils::RaiiWatchdog dog(10, []() { std::cerr << "watchdog callback" << std::endl; });
            std::this_thread::sleep_for(std::chrono::seconds(10));
        },
        "watchdog callback(.|\n)*" + Fatal("RaiiWatchdog failed!"));
    EXPECT_DEATH(
        {
            Utils::RaiiWatchdog dog(10, {});
            std::this_thread::sleep_for(std::chrono::seconds(10));
        },
        Fatal("onTimeoutFn && \"Timeout in RaiiWatchdog\""));
}
