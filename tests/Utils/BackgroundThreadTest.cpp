// Worker threads, the shared background worker and the blocking queue.

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/WaitHelpers.h"
#include "UtilsTestHelpers.h"
#include "Platform/PlatformThread.h"
#include "Utils/BackgroundThreadImpl.h"

using TestSupport::Gate;
using Utils::IWorkerThread;

namespace
{
    constexpr Platform::dword c_infinite = IWorkerThread::c_infinite;
}

TEST(BackgroundThreadTest, JobsRunOneAtATimeInQueueOrder)
{
    auto worker = Utils::CreateWorkerThread("Worker");
    std::atomic<int> active{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::pair<int, int>> ran;  // (producer, sequence), written on the worker only

    auto produce = [&](int producer)
        {
            for (int i = 0; i < 200; ++i)
            {
                worker->Exec([&, producer, i]()
                    {
                        if (active.fetch_add(1) != 0)
                            overlapped = true;
                        ran.emplace_back(producer, i);
                        active.fetch_sub(1);
                    });
            }
        };
    std::thread p1(produce, 1), p2(produce, 2);
    p1.join();
    p2.join();
    // Both producers have finished, so this empty job is queued behind all 400 others. Once it
    // returns they have run, and ran can be read here without a lock.
    ASSERT_TRUE(worker->ExecSync([]() {}, c_infinite));

    EXPECT_FALSE(overlapped);
    ASSERT_EQ(400u, ran.size());
    // Indexed by producer, 1 or 2, so slot 0 stays unused. Starting at -1 makes 0 the first
    // sequence number expected from each.
    int last[3] = {-1, -1, -1};
    for (const auto& r : ran)
    {
        EXPECT_EQ(last[r.first] + 1, r.second);  // each producer's jobs in the order it queued them
        last[r.first] = r.second;
    }
}

TEST(BackgroundThreadTest, SyncCallWaitsForTheJobOrItsTimeOut)
{
    auto worker = Utils::CreateWorkerThread("Worker");
    bool ran = false;
    EXPECT_TRUE(worker->ExecSync([&ran]() { ran = true; }, c_infinite));
    EXPECT_TRUE(ran);

    Gate release;
    bool lateRan = false;
    // The job is held at the gate beyond the limit of 20, so the call gives up and returns false
    // while the job lives on. The job refers to release and lateRan on this stack, so the test
    // must not leave before it has run; the unlimited call below sees to that.
    EXPECT_FALSE(worker->ExecSync([&]() { release.Wait(); lateRan = true; }, 20));
    release.Open();
    EXPECT_TRUE(worker->ExecSync([]() {}, c_infinite));  // after the late job: it still ran
    EXPECT_TRUE(lateRan);
}

TEST(BackgroundThreadTest, SyncCallFromItsOwnJobRunsAtOnce)
{
    auto worker = Utils::CreateWorkerThread("Worker");
    bool inner = false;
    bool innerResult = false;
    // The inner call is made on the worker itself. Were its job queued, it would stand behind the
    // job that is waiting for it, and the limit of 0 would run out; both flags being true shows
    // that it ran in place.
    EXPECT_TRUE(worker->ExecSync([&]() { innerResult = worker->ExecSync([&inner]() { inner = true; }, 0); },
                                 c_infinite));
    EXPECT_TRUE(inner);
    EXPECT_TRUE(innerResult);
}

TEST(BackgroundThreadTest, DestructionRunsEverythingQueuedBefore)
{
    auto worker = Utils::CreateWorkerThread("Worker");
    Gate release;
    std::atomic<int> count{0};
    // Keeps the worker busy so that the 50 counting jobs can pile up behind it.
    worker->Exec([&release]() { release.Wait(); });
    for (int i = 0; i < 50; ++i)
        worker->Exec([&count]() { ++count; });
    // Destruction waits for the queued jobs, so it runs on its own thread while this one opens the
    // gate.
    std::thread destroyer([&worker]() { worker.reset(); });
    release.Open();
    destroyer.join();
    EXPECT_EQ(50, count.load());
}

TEST(BackgroundThreadTest, StoppingWorkerRefusesJobsAndReleasesSyncCallersAtOnce)
{
    auto owned = Utils::CreateWorkerThread("Worker");
    // The cast gives access to Stopping(). The raw pointer is usable as long as the first job
    // holds the destructor up, so it must not be touched once the gate is open.
    auto* worker = dynamic_cast<Utils::detail::WorkerThread*>(owned.get());
    ASSERT_NE(nullptr, worker);
    Gate release;
    worker->Exec([&release]() { release.Wait(); });
    std::thread destroyer([&owned]() { owned.reset(); });  // blocks behind the first job
    // Without this wait the calls below could arrive before the destructor has begun, and their
    // jobs would be accepted.
    ASSERT_TRUE(TestSupport::WaitFor([worker]() { return worker->Stopping(); }));

    bool ran = false;
    EXPECT_FALSE(worker->ExecSync([&ran]() { ran = true; }, c_infinite));  // no hang
    worker->Exec([&ran]() { ran = true; });                                // dropped
    release.Open();
    destroyer.join();
    EXPECT_FALSE(ran);
}

TEST(BackgroundThreadTest, WorkerThreadIsNamedAfterItsCreator)
{
    auto worker = Utils::CreateWorkerThread("Worker");
    std::string name;
    worker->ExecSync([&name]() { name = Platform::Thread::GetCurrentThreadName(); }, c_infinite);
    EXPECT_EQ(Platform::Thread::MakeThreadName("Worker"), name);
}

TEST(BackgroundThreadTest, SharedWorkerIsMadeOnceByTheFirstCallers)
{
    std::mutex mutex;
    std::set<Platform::Thread::ThreadID> ids;
    std::set<std::string> names;
    std::atomic<int> done{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
    {
        callers.emplace_back([&]()
            {
                Utils::ExecOnBackgroundThread([&]()
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        ids.insert(Platform::Thread::GetCurrentThreadID());
                        names.insert(Platform::Thread::GetCurrentThreadName());
                        ++done;
                    });
            });
    }
    // Joining the callers shows that the jobs were handed over, not that they have run; the wait
    // on done covers that.
    for (std::thread& t : callers)
        t.join();
    ASSERT_TRUE(TestSupport::WaitFor([&done]() { return done.load() == 8; }));
    // done is raised while the job holds the mutex, so the count can reach 8 before the last job
    // has let go. Taking the lock here waits for that too.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(1u, ids.size());
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ(0u, names.begin()->find("UtilsBackThread/"));
}

TEST(MutexedQueueTest, GetWaitsOnlyAsLongAsAsked)
{
    Utils::MutexedQueue<int> queue;
    EXPECT_FALSE(queue.Get(0));  // at once
    EXPECT_FALSE(queue.Get(10));
    EXPECT_TRUE(queue.Put(1));
    EXPECT_TRUE(queue.Put(2));
    EXPECT_EQ(1, *queue.Get(0));

    // The 3 may arrive before or after the 2 is taken. Queue order gives the same result either
    // way, and the second unlimited Get has to wait if the writer is late.
    std::thread writer([&queue]() { queue.Put(3); });
    EXPECT_EQ(2, *queue.Get(Utils::MutexedQueue<int>::c_infinite));
    EXPECT_EQ(3, *queue.Get(Utils::MutexedQueue<int>::c_infinite));  // returns only with an item
    writer.join();
}

TEST(MutexedQueueTest, ClosedQueueTakesNothingMore)
{
    Utils::MutexedQueue<int> queue;
    EXPECT_TRUE(queue.PutAndClose(1));
    EXPECT_TRUE(queue.Closed());
    EXPECT_FALSE(queue.Put(2));
    EXPECT_FALSE(queue.PutAndClose(3));
    // Closing refuses new items but keeps those already accepted. Once the last one is taken, Get
    // returns empty.
    EXPECT_EQ(1, *queue.Get(0));
    EXPECT_FALSE(queue.Get(0));
}

TEST(BackgroundThreadDeathTest, EmptyJobsAreFatal)
{
    // The worker is created inside the statement because that runs in a child process, and a fork
    // carries over no thread but the calling one.
    EXPECT_DEATH(
        {
            auto worker = Utils::CreateWorkerThread("Worker");
            worker->Exec(boost::function<void ()>());
        },
        UtilsTest::AssertText("f"));
    EXPECT_DEATH(
        {
            auto worker = Utils::CreateWorkerThread("Worker");
            worker->ExecSync(boost::function<void ()>(), 0);
        },
        UtilsTest::AssertText("f"));
}
