// The worker pool of a message thread: three workers at most, slots and the queue, removal of a
// destroyed object's tasks, stopping with tasks queued.
#include <gtest/gtest.h>

#include "iCore/MsgThread.h"
#include "iCore/ThreadPoolThread.h"
#include "iCore/ThreadPool.h"
#include "iCoreTestObjects.h"

using namespace iCoreTest;
using iCore::MsgThread;
using iCore::ThreadPool;

namespace
{
    // A message object whose tasks block until released and log their number.
    class Worker : public iCore::MsgObject
    {
    public:
        Worker(MsgThread& thread, Log& log) : iCore::MsgObject(thread), m_log(log) {}

        // The gate and the counter are optional and may be null. They are not owned: a test that
        // passes them must keep them alive until the task has finished with them.
        struct Job
        {
            int number;
            Gate* gate;
            std::atomic<int>* started;
        };

        // The counter goes up before the wait and the number is logged after it. A started count
        // of 3 with the gate closed thus means three occupied workers, and the log size tells how
        // many tasks got past their gate.
        void Run(Job job)
        {
            if (job.started != nullptr)
                job.started->fetch_add(1);
            if (job.gate != nullptr)
            {
                EXPECT_TRUE(job.gate->Wait());
            }
            m_log.Add(std::to_string(job.number));
        }

        // Builds the message without running it. The tests hand the result to Schedule or PutTask
        // and do not delete it themselves.
        iCore::MsgBase* Task(int number, Gate* gate = nullptr, std::atomic<int>* started = nullptr)
        {
            return CreateMsg(this, &Worker::Run, Job{number, gate, started}, true);
        }

    private:
        Log& m_log;
    };

    class ThreadPoolTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            OnThread(m_thread, [this]()
            {
                m_a = new Worker(m_thread, m_log);
                m_b = new Worker(m_thread, m_log);
            });
        }
        // Pools local to a test are already destroyed at this point, so none of their tasks can
        // still refer to these objects.
        void TearDown() override
        {
            OnThread(m_thread, [this]()
            {
                delete m_a;
                delete m_b;
            });
        }

        Log m_log;
        MsgThread m_thread{"Pooled"};
        Worker* m_a = nullptr;
        Worker* m_b = nullptr;
    };
}

TEST_F(ThreadPoolTest, FourLongTasksStartThreeWorkersAndQueueTheFourth)
{
    ThreadPool pool(3, Platform::Thread::NormalPriority);
    Gate gate;
    std::atomic<int> started{0};
    // Tasks 1 to 3 each block a worker at the closed gate. The fourth finds the pool at its limit
    // of 3 and is queued, which Schedule also reports as 0.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(0, pool.Schedule(m_a->Task(i, &gate, &started)));
    ASSERT_TRUE(WaitFor([&]() { return started.load() == 3; }));
    EXPECT_EQ(3, pool.ThreadCount());
    EXPECT_EQ(1, pool.QueuedCount());
    gate.Open();
    ASSERT_TRUE(m_log.WaitSize(4));
    // One of the three existing workers took the fourth task once the gate opened; no extra thread
    // was started for it.
    EXPECT_EQ(3, pool.ThreadCount());
    EXPECT_EQ(0, pool.QueuedCount());
}

TEST_F(ThreadPoolTest, TaskForAWaitingWorkerGoesToItsSlotWithoutANewThread)
{
    ThreadPool pool(3, Platform::Thread::NormalPriority);
    EXPECT_EQ(0, pool.Schedule(m_a->Task(1)));
    ASSERT_TRUE(m_log.WaitSize(1));
    // The log entry is written while the task is still running, so its worker may not be waiting
    // yet. Scheduling too early could start a second thread and break the count of 1 below.
    ASSERT_TRUE(WaitFor([&]() { return pool.IdleThreadCount() == 1; }));
    for (int i = 2; i <= 5; ++i)
    {
        EXPECT_EQ(0, pool.Schedule(m_a->Task(i)));
        ASSERT_TRUE(m_log.WaitSize(static_cast<std::size_t>(i)));
        ASSERT_TRUE(WaitFor([&]() { return pool.IdleThreadCount() == 1; }));
    }
    EXPECT_EQ(1, pool.ThreadCount());
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5"}), m_log.Items());
}

TEST_F(ThreadPoolTest, DestroyingAnObjectRemovesItsQueuedTasksOnly)
{
    // Separate gates allow one worker to be released while two stay blocked. A single worker then
    // empties the queue, which makes the order in the log predictable.
    Gate first;
    Gate others;
    std::atomic<int> started{0};
    {
        // The message thread's own pool, reached through PutTask.
        EXPECT_EQ(0, m_thread.PutTask(m_b->Task(100, &first, &started)));
        EXPECT_EQ(0, m_thread.PutTask(m_b->Task(101, &others, &started)));
        EXPECT_EQ(0, m_thread.PutTask(m_b->Task(102, &others, &started)));
        ASSERT_TRUE(WaitFor([&]() { return started.load() == 3; }));
        // With all three workers blocked, these four tasks queue up as 1, 2, 3, 4, alternating
        // between the two objects.
        EXPECT_EQ(0, m_thread.PutTask(m_a->Task(1)));
        EXPECT_EQ(0, m_thread.PutTask(m_b->Task(2)));
        EXPECT_EQ(0, m_thread.PutTask(m_a->Task(3)));
        EXPECT_EQ(0, m_thread.PutTask(m_b->Task(4)));
        OnThread(m_thread, [&]()
        {
            // Deleting m_a takes tasks 1 and 3 out of the queue and leaves 2 and 4, which belong
            // to m_b. A new object replaces it so that TearDown has a valid pointer to delete.
            delete m_a;
            m_a = new Worker(m_thread, m_log);
        });
        first.Open();  // one worker is free: it takes the rest in queue order
        ASSERT_TRUE(m_log.WaitSize(3));
        EXPECT_EQ((std::vector<std::string>{"100", "2", "4"}), m_log.Items());
        others.Open();
        // Tasks 101 and 102 are released together and may log in either order, so the size alone
        // is checked: 3 + 2 = 5.
        ASSERT_TRUE(m_log.WaitSize(5));
        // Every task message is gone once its worker waits again.
        ThreadPool& pool = m_thread.GetThreadPool();
        ASSERT_TRUE(WaitFor([&]() { return pool.IdleThreadCount() == pool.ThreadCount(); }));
        EXPECT_EQ(3, pool.ThreadCount());
    }
}

TEST_F(ThreadPoolTest, StoppedPoolLeavesQueuedTasksUnexecuted)
{
    std::atomic<int> deleted{0};
    TestObject* obj = nullptr;
    OnThread(m_thread, [&]() { obj = new TestObject(m_thread); });
    {
        ThreadPool pool(3, Platform::Thread::NormalPriority);
        Gate gate;
        std::atomic<int> started{0};
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(0, pool.Schedule(m_a->Task(i, &gate, &started)));
        ASSERT_TRUE(WaitFor([&]() { return started.load() == 3; }));
        // Queued behind three blocked workers, this task cannot begin before Stop. Its Tracked
        // argument records its own deletion in the counter.
        EXPECT_EQ(0, pool.Schedule(iCore::MsgObject::CreateMsg(obj, &TestObject::OnTracked, new Tracked(deleted), false)));
        // Stop has to come before the gate opens, otherwise a freed worker could pick up the
        // queued task. It returns while the three tasks are still blocked, and they finish
        // normally afterwards.
        pool.Stop();
        gate.Open();
        ASSERT_TRUE(m_log.WaitSize(3));
    }
    EXPECT_EQ(1, deleted.load());  // deleted with the pool, never run
    EXPECT_EQ(0, obj->m_handled.load());
    // The object is deleted after the pool, because the queued message refers to it until the pool
    // is destroyed.
    OnThread(m_thread, [&]() { delete obj; });
}

using ThreadPoolDeathTest = ThreadPoolTest;

TEST_F(ThreadPoolDeathTest, NullTaskAndNotRunning)
{
    ThreadPool pool(3, Platform::Thread::NormalPriority);
    EXPECT_DEATH((void)pool.Schedule(nullptr), ">>>\npTask\n<<<");
    MsgThread stopped("NotRunning");
    // The loop has ended before PutTask is called, which trips its assertion that the thread is
    // running.
    stopped.BreakAndWait();
    EXPECT_DEATH((void)stopped.PutTask(m_a->Task(1)), "IsRunning\\(\\)");
}
