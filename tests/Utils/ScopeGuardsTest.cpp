/*
 * Exercises the scope guards and locks: clean-up on leaving a scope, also by an exception, and who
 * can take a mutex at which moment. Several checks would hang rather than fail if a lock were
 * kept.
 */
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/PlatformMutex.h"
#include "Utils/AtomicInt.h"
#include "Utils/FuncRAII.h"
#include "Utils/GlobalMutex.h"
#include "Utils/LockGuard.h"

TEST(FuncRAIITest, RunsOnceAlsoWhileAnExceptionPasses)
{
    int runs = 0;
    try
    {
        Utils::FuncRAII guard([&runs]() { ++runs; });
        throw std::runtime_error("x");
    }
    catch (const std::runtime_error&)
    {
        // Unwinding ends before the handler's body starts, so the guard has already run here.
        EXPECT_EQ(runs, 1);
    }
    EXPECT_EQ(runs, 1);
}

TEST(GlobalMutexTest, IsRecursive)
{
    Utils::GlobalMutextLock();
    // A non-recursive mutex would block here.
    Utils::GlobalMutextLock();
    Utils::GlobalMutextUnlock();
    bool free = true;
    std::thread([&free]() { free = false; }).join();  // sanity: another thread still runs
    Utils::GlobalMutextUnlock();
    // Needs both unlocks above: with one missing, join() would never return.
    std::thread other([]() {
        Utils::GlobalMutextLock();
        Utils::GlobalMutextUnlock();
    });
    other.join();
    EXPECT_FALSE(free);
}

TEST(LockGuardTest, UnlocksOnReturnAndOnException)
{
    Platform::Mutex m;
    {
        Utils::LockGuard g(m);
        // Fails even on the owning thread, so this mutex must not be recursive.
        EXPECT_FALSE(m.tryLock());
    }
    EXPECT_TRUE(m.tryLock());
    m.unlock();
    try
    {
        Utils::LockGuard g(m);
        throw std::runtime_error("x");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_TRUE(m.tryLock());
    m.unlock();
}

TEST(AtomicIntTest, LoadStore)
{
    Utils::AtomicInt a;
    EXPECT_EQ(a.Get(), 0);
    a.AtomicStore(-3);
    EXPECT_EQ(a.AtomicLoad(), -3);
}

using FuncRAIIDeathTest = ::testing::Test;

TEST_F(FuncRAIIDeathTest, EmptyFunctionIsFatal)
{
    EXPECT_DEATH(Utils::FuncRAII(boost::function<void ()>()), ">>>\nm_fn\n<<<");
}
