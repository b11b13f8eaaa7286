/*
 * Checks thread naming, thread end and thread identity on real threads. A small wrapper starts a
 * platform thread from its constructor and joins it on request or on destruction, so a body can
 * write into locals captured by reference and the test reads them after the join. The liveness
 * tests take a mark, a thread number with a start time, and ask whether it still names a running
 * thread. The death tests run their fatal code in a child process, so the global flags set there
 * do not reach the other tests.
 */
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/OsTryCatch.h"
#include "Platform/PlatformThread.h"
#include "Platform/ThreadLife.h"
#include "Utils/AtomicInt.h"
#include "Utils/ThreadNames.h"

namespace
{
    // Runs a function on a named platform thread; joined by Join() or the destructor.
    class FnThread : public Platform::Thread
    {
    public:
        // m_fn is filled before StartThread() because the new thread may enter run() at once,
        // while this constructor is still executing.
        template<class Fn>
        FnThread(const std::string& name, Fn fn) : Platform::Thread(name), m_fn(fn) { EXPECT_EQ(0, StartThread()); }
        // The wait belongs here and not in a base destructor: after this body m_fn is destroyed,
        // and run() would no longer resolve to this class.
        ~FnThread() override { WaitThreadEnd(); }
        void Join() { WaitThreadEnd(); }

    private:
        void run() override { m_fn(); }
        std::function<void ()> m_fn;
    };
}

TEST(ThreadNameTest, NameIsGivenNameSlashCreatorsName)
{
    std::string inner;
    std::string nested;
    // The child is created on the Bridge thread, so its creator's name is already
    // "Bridge/<creator>". It is destroyed, and so joined, at the end of this body, which means
    // nested is written before t.Join() returns.
    FnThread t("Bridge", [&]() {
        inner = Platform::Thread::GetCurrentThreadName();
        FnThread child("Net", [&]() { nested = Platform::Thread::GetCurrentThreadName(); });
    });
    t.Join();
    const std::string creator = Platform::Thread::GetCurrentThreadName();
    EXPECT_EQ(inner, "Bridge/" + creator);
    EXPECT_EQ(nested, "Net/Bridge/" + creator);
    EXPECT_EQ(t.Name(), inner);
    // After the body the name is gone from the table.
    EXPECT_EQ(Utils::ThreadNames::Instance().ThreadName(t.getID()), "");
}

TEST(ThreadNameTest, ThreadsOfUnnamedCreatorsEndWithSlash)
{
    std::string made;
    // Starts non-empty so that the final comparison with "" proves the assignment took place.
    std::string current = "x";
    Utils::ThreadNames::Instance();  // the table exists: this thread is its "main"
    std::thread plain([&]() {
        made = Platform::Thread::MakeThreadName("Pool");
        current = Platform::Thread::GetCurrentThreadName();
    });
    plain.join();
    EXPECT_EQ(made, "Pool/");
    EXPECT_EQ(current, "");
    EXPECT_EQ(Platform::Thread::ThreadIdToStr(nullptr), "0");
}

TEST(ThreadNameTest, DestroyingAFinishedThreadDoesNotBlock)
{
    auto t = std::make_unique<FnThread>("Quick", []() {});
    t->Join();
    EXPECT_TRUE(t->IsFinished());
    // The destructor waits a second time for a thread already joined; that wait has to return.
    t.reset();
}

TEST(ThreadLifeTest, AThreadRunsUntilItHasEnded)
{
    EXPECT_TRUE(Platform::ThreadRunning(Platform::CurrentThreadMark()));
    std::mutex mutex;
    std::condition_variable cond;
    bool marked = false;
    bool release = false;
    Platform::ThreadMark mark;
    std::thread other([&]() {
        std::unique_lock<std::mutex> lock(mutex);
        mark = Platform::CurrentThreadMark();
        marked = true;
        cond.notify_all();
        cond.wait(lock, [&]() { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers the case where the other thread notified before this wait began.
        cond.wait(lock, [&]() { return marked; });
        EXPECT_TRUE(Platform::ThreadRunning(mark));
        EXPECT_NE(mark.tid, Platform::CurrentThreadMark().tid);
        release = true;
        cond.notify_all();
    }
    other.join();
    EXPECT_FALSE(Platform::ThreadRunning(mark));
}

// The kernel gives a thread's number out again after a wrap: a mark whose start time is not the
// numbered thread's names a thread that has gone.
TEST(ThreadLifeTest, ANumberGivenAgainIsAnotherThread)
{
    const Platform::ThreadMark mine = Platform::CurrentThreadMark();
    // A start time of 0 matches by number alone, and mine.start - 1 would wrap to the largest
    // value.
    ASSERT_NE(0u, mine.start);
    EXPECT_TRUE(Platform::ThreadRunning(mine));
    for (const unsigned long long start : {mine.start - 1, mine.start + 1})
        EXPECT_FALSE(Platform::ThreadRunning(Platform::ThreadMark{mine.tid, start})) << start;
    // Without a start time only the number counts.
    EXPECT_TRUE(Platform::ThreadRunning(Platform::ThreadMark{mine.tid, 0}));
}

using ThreadDeathTest = ::testing::Test;

TEST_F(ThreadDeathTest, ExceptionEscapingTheBodyHalts)
{
    auto run = []() {
        Platform::g_osxDetected.AtomicStore(1);
        Platform::g_osxAllowMaxDiagnostic.AtomicStore(0);
        FnThread t("Thrower", []() { ESS_THROW(ESS::Exception, "escaped"); });
    };
    EXPECT_DEATH(run(), "Halt on unexpected exception at location Platform::Thread\nException type 'ESS::Exception' "
                        "info 'Exception \n>>>\nescaped");
}

TEST_F(ThreadDeathTest, IdBeforeStartIsFatal)
{
    // StartThread() is not called for this type, so the id is still 0 when getID() checks it.
    struct Idle : Platform::Thread
    {
        Idle() : Platform::Thread("Idle") {}
        void run() override {}
    };
    auto run = []() {
        Idle t;
        t.getID();
    };
    EXPECT_DEATH(run(), "m_id != 0");
}
