/*
 * Checks a queue of start-up functions that are registered with a priority and run together, once,
 * by DoInit. Most cases use a queue of their own. The process-wide queue is filled by static
 * objects during program start and is run in a child process, so the test process keeps it unrun.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/DelayInit.h"
#include "UtilsTestHelpers.h"

using UtilsTest::AssertText;

namespace
{
    struct Created
    {
        Created() { ++count; }
        static int count;
    };
    int Created::count = 0;

    // Registered with the process-wide queue while this file's statics are constructed.
    Created* g_pCreated = nullptr;
    // The object must not exist before DoInit; the last test checks that the pointer is still null
    // until then and that one object was made.
    const Utils::DelayInit g_createdInit(g_pCreated, 5);
}

TEST(DelayInitHostTest, RunsOnceLowestPriorityFirst)
{
    Utils::DelayInitHost host;
    std::vector<int> order;
    host.Register([&order]() { order.push_back(-20); }, -20);
    host.Register([&order]() { order.push_back(0); }, 0);
    // Registered after priority 0 but due before it, so running in registration order would fail.
    host.Register([&order]() { order.push_back(-10); }, -10);
    host.Register([&order]() { order.push_back(100); }, 0);
    host.DoInit();

    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], -20);
    EXPECT_EQ(order[1], -10);
    // Both priority-0 entries ran, in either order.
    EXPECT_TRUE((order[2] == 0 && order[3] == 100) || (order[2] == 100 && order[3] == 0));
    EXPECT_TRUE(host.InitDone());
    EXPECT_EQ(host.QueueSize(), 0u);
}

TEST(DelayInitHostTest, EmptyQueueOnlyMarksTheRun)
{
    Utils::DelayInitHost host;
    host.DoInit();
    EXPECT_TRUE(host.InitDone());
}

TEST(DelayInitHostTest, RegistrationAfterTheRunIsNeverCalled)
{
    Utils::DelayInitHost host;
    host.DoInit();
    bool called = false;
    // Even the most urgent priority used here does not trigger a late call; the entry just stays
    // in the queue.
    host.Register([&called]() { called = true; }, -100);
    EXPECT_EQ(host.QueueSize(), 1u);
    EXPECT_FALSE(called);
}

TEST(DelayInitHostTest, ExceptionLeavesTheRunUndoneAndTheQueueKept)
{
    Utils::DelayInitHost host;
    std::vector<int> order;
    host.Register([&order]() { order.push_back(2); }, 2);
    host.Register([]() { throw std::runtime_error("init failed"); }, 1);
    host.Register([&order]() { order.push_back(0); }, 0);
    EXPECT_THROW(host.DoInit(), std::runtime_error);
    // Priority 0 ran, priority 1 threw, and priority 2 was not reached.
    EXPECT_EQ((std::vector<int>{0}), order);
    EXPECT_FALSE(host.InitDone());
    // The entry that had already run is kept too, so the count is three and not two.
    EXPECT_EQ(host.QueueSize(), 3u);
}

TEST(DelayInitHostTest, RegisteringFromAnInitialiserDoesNotDisturbTheRun)
{
    Utils::DelayInitHost host;
    int runs = 0;
    bool late = false;
    host.Register([&]() {
        ++runs;
        // Enough registrations to move the queue's storage.
        for (int i = 0; i < 64; ++i)
            host.Register([&late]() { late = true; }, -1);
    }, 0);
    host.Register([&runs]() { ++runs; }, 1);
    host.DoInit();
    // One count comes from each of the two original entries. The late ones have priority -1, yet
    // they do not join the run in progress.
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(late);
    EXPECT_TRUE(host.InitDone());
}

TEST(DelayInitHostDeathTest, EmptyFunctionAndSecondRunAreFatal)
{
    Utils::DelayInitHost host;
    EXPECT_DEATH(host.Register(boost::function<void ()>(), 0), AssertText("f"));
    host.DoInit();
    EXPECT_DEATH(host.DoInit(), AssertText("!m_initDone"));
}

// The process-wide queue as the application start runs it: the static registrations of this
// binary (this file's DelayInit among them) run once.
TEST(DelayInitHostDeathTest, ProcessWideQueueCreatesRegisteredObjects)
{
    {
        const auto child = [&]()
        {
            Utils::DelayInitHost& host = Utils::DelayInitHost::Inst();
            // At least two entries means that another static registration of this binary is queued
            // besides the one above.
            const bool queued = host.QueueSize() >= 2 && g_pCreated == nullptr;
            host.DoInit();
            const bool ok = queued && g_pCreated != nullptr && Created::count == 1;
            std::exit(ok ? 0 : 1);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }
}
