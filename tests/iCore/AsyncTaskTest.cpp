// Async tasks, guaranteed-run functions and deferred deletion.
#include <gtest/gtest.h>

#include "Utils/AtomicBool.h"
#include "Utils/VirtualInvoke.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCoreTestObjects.h"

using namespace iCoreTest;
using iCore::MsgThread;

namespace
{
    // Keeps its counts in atomics owned by the test, because the message thread deletes the object
    // and the counts must outlive it.
    class CountingInvoke : public Utils::IVirtualInvoke
    {
    public:
        CountingInvoke(std::atomic<int>& runs, std::atomic<int>& deleted) : m_runs(runs), m_deleted(deleted) {}
        // Counts deletions apart from runs, which lets a test tell an object deleted without
        // running from one that was leaked.
        ~CountingInvoke() override { m_deleted.fetch_add(1); }
        void Execute() override { m_runs.fetch_add(1); }

    private:
        std::atomic<int>& m_runs;
        std::atomic<int>& m_deleted;
    };
}

TEST(AsyncTaskTest, TwoDeferredDeletionsInOneMessageGoWithTheFirstTaskOldestFirst)
{
    MsgThread thread("AsyncDel");
    Log log;
    OnThread(thread, [&]()
    {
        thread.AsyncDelete(new TestObject(thread, iCore::MsgObject::OwnedByCreator, [&]() { log.Add("first"); }));
        thread.AsyncDelete(new TestObject(thread, iCore::MsgObject::OwnedByCreator, [&]() { log.Add("second"); }));
        // Both tasks are queued behind this message; the first one deletes both.
        iCore::MsgThreadFn(thread, [&]() { log.Add("after first task"); });
        // Both objects are still alive here: AsyncDelete only takes note of them, and nothing is
        // destroyed while the message that asked for it is running.
        EXPECT_EQ(0u, log.Size());
    });
    Flush(thread);
    EXPECT_EQ((std::vector<std::string>{"first", "second", "after first task"}), log.Items());
}

TEST(AsyncTaskTest, SelfDeletionRunsOutsideTheObjectsOwnMessages)
{
    MsgThread thread("SelfDel");
    std::atomic<int> destroyed{0};
    TestObject* obj = nullptr;
    OnThread(thread, [&]() { obj = new TestObject(thread, iCore::MsgObject::OwnedByCreator, [&]() { destroyed.fetch_add(1); }); });
    // The object asks for its own deletion from inside one of its messages. Deleting it right
    // there would destroy it under the running message, so the deletion comes as a later task. The
    // test does not touch obj after this.
    obj->PutFunctor([&]() { obj->AsyncDeleteSelf(); });
    Flush(thread);
    EXPECT_EQ(1, destroyed.load());
}

TEST(AsyncTaskTest, StrongFunctionPostedJustBeforeBreakStillRuns)
{
    std::atomic<bool> plain{false};
    std::atomic<bool> strong{false};
    std::atomic<bool> strongOnThread{false};
    {
        MsgThread thread("Strong");
        Gate hold;
        Gate held;
        // Keeps the thread busy so that both functions and the break arrive while nothing more can
        // run. Without it the plain function could finish before Break, and the test would fail by
        // chance.
        iCore::MsgThreadFn(thread, [&]() { held.Open(); EXPECT_TRUE(hold.Wait()); });
        ASSERT_TRUE(held.Wait());
        iCore::MsgThreadFn(thread, [&]() { plain = true; });
        iCore::MsgThreadFnStrong(thread, [&]() { strong = true; strongOnThread = thread.InCurrentThreadContext(); });
        // Break comes before the hold is opened: when the held function returns, the loop is
        // already told to stop and both functions are still queued.
        thread.Break();
        hold.Open();
        thread.Wait();
    }
    // The plain function is dropped with the broken loop. The strong one still runs, and on the
    // message thread itself, not on the caller's.
    EXPECT_FALSE(plain.load());
    EXPECT_TRUE(strong.load());
    EXPECT_TRUE(strongOnThread.load());
}

TEST(AsyncTaskTest, VirtualInvokeRunsOnceOrIsDeletedUnexecuted)
{
    std::atomic<int> runs{0};
    std::atomic<int> deleted{0};
    {
        MsgThread thread("Invoke");
        thread.AsyncVirtualInvoke(new CountingInvoke(runs, deleted));
        Flush(thread);
        EXPECT_EQ(1, runs.load());
        EXPECT_EQ(1, deleted.load());

        iCore::MsgThreadFn(thread, [&]()
        {
            // Breaking from inside a message makes sure the next post comes after the break, with
            // no race against the loop.
            thread.Break();
            thread.AsyncVirtualInvoke(new CountingInvoke(runs, deleted));  // never executed
        });
        thread.Wait();
    }
    // Checked after the thread object is gone, so a deletion at any point up to its end is
    // counted. One run and two deletions mean the second invoke was deleted unexecuted.
    EXPECT_EQ(1, runs.load());
    EXPECT_EQ(2, deleted.load());
}

TEST(AsyncTaskTest, ReadyForDeleteFlagIsSetAfterEverythingQueuedBefore)
{
    MsgThread thread("Flag");
    TestObject* obj = nullptr;
    OnThread(thread, [&]() { obj = new TestObject(thread); });
    Utils::AtomicBool flag;
    // Starts as true, so the false expected at the end can come only from the functor having read
    // the flag.
    std::atomic<bool> flagSeenByEarlier{true};
    Gate hold;
    obj->PutFunctor([&]() { EXPECT_TRUE(hold.Wait()); flagSeenByEarlier = flag.Get(); });
    obj->AsyncSetReadyForDeleteFlag(flag);
    // The thread is stuck in the functor queued before, so the flag cannot be set yet, however the
    // threads are scheduled.
    EXPECT_FALSE(flag.Get());
    hold.Open();
    ASSERT_TRUE(WaitFor([&]() { return flag.Get(); }));
    EXPECT_FALSE(flagSeenByEarlier.load());
    // The object was made on the message thread and is deleted there too.
    OnThread(thread, [&]() { delete obj; });
}

using AsyncTaskDeathTest = ::testing::Test;

TEST_F(AsyncTaskDeathTest, DeferredDeletionOffTheThread)
{
    MsgThread thread("OffThread");
    // Called from the test's thread while the message thread is running: the list may be used only
    // from the thread it belongs to.
    EXPECT_DEATH(thread.AddToAsyncDelList([]() {}), "Not in thread context");
}

TEST_F(AsyncTaskDeathTest, StrongFunctionAfterTheLoopReleasedItsTasker)
{
    MsgThread thread("StrongLate");
    // Once the loop has ended the tasker is released, so a strong function can no longer be
    // guaranteed to run. The late call is fatal and not silently lost.
    thread.BreakAndWait();
    EXPECT_DEATH(thread.RunStrong([]() {}), "m_asyncTasker.get\\(\\) != 0");
}

TEST_F(AsyncTaskDeathTest, EmptyArguments)
{
    MsgThread thread("Empty");
    // Each empty argument is caught in the call itself, on the caller's thread, before anything is
    // queued.
    EXPECT_DEATH(thread.RunAsyncTask(boost::shared_ptr<MsgThread::AsyncTask>()), "task.get\\(\\) != 0");
    EXPECT_DEATH(thread.RunStrong(boost::function<void ()>()), ">>>\nfn\n<<<");
    EXPECT_DEATH(thread.AsyncVirtualInvoke(nullptr), "pInvoke != 0");
}
