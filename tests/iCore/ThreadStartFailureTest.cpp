// Message threads, the timer thread and thread runners with the process cap reached
// (TestSupport/ProcessCap.h): each that cannot start raises Platform::ThreadStartError naming the
// thread, leaves no descriptor and no registration behind (a later one starts once the cap is
// lifted), and a runner whose start-up function raises it fails its start the same way, the
// objects the start-up made on the thread destroyed. A pool task that no worker can take is
// refused with the system's error. Each case runs in a child of its own as a
// user of its own; its result names the check that failed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Platform/ThreadStartError.h"
#include "TestSupport/MsgThreadHelpers.h"
#include "TestSupport/ProcessCap.h"
#include "Utils/StringUtils.h"
#include "Utils/ThreadRunFn.h"
#include "iCore/iCoreTestHelpers.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/ThreadPool.h"
#include "iCore/ThreadRunnerFunc.h"
#include "iCoreTestObjects.h"
#include "TestSupport/WaitHelpers.h"

namespace
{
    enum Check
    {
        c_held = 0,
        c_noCap = 10,
        c_startedUnderCap,
        c_otherText,
        c_descriptorLeft,
        c_noLift,
        c_notStartedAfterLift,
        c_startUpObjectLeft,
        c_notSettled,
        c_taskLeft,
    };

    // Lets a message thread's loop and its timer thread each run a round before descriptors are
    // counted: the sanitized build's first checks on a thread make and close pipes of their own.
    bool Settled(iCore::MsgThread& thread)
    {
        TestSupport::OnThread(thread, []() {});
        return iCoreTest::TimerPass(thread);
    }

    // Runs make() expecting ThreadStartError whose text starts "Can't start thread <name>".
    template<class Make>
    int ExpectStartError(const std::string& name, Make make)
    {
        const int before = TestSupport::OpenDescriptors();
        try
        {
            make();
            return c_startedUnderCap;
        }
        catch (const Platform::ThreadStartError& e)
        {
            const std::string text = Utils::WstringToUtf8(e.getTextMessage());
            if (text.rfind("Can't start thread " + name, 0) != 0)
                return c_otherText;
        }
        return TestSupport::OpenDescriptors() == before ? c_held : c_descriptorLeft;
    }

    iCore::ThreadRunnerFuncProfile Profile(const std::string& name)
    {
        iCore::ThreadRunnerFuncProfile profile;
        profile.name = name;
        return profile;
    }

    int MessageThread()
    {
        iCore::MsgThread first("First");  // the timer thread runs
        if (!Settled(first))
            return c_notSettled;
        if (!TestSupport::CapNow())
            return c_noCap;
        if (const int r = ExpectStartError("Second/", []() { iCore::MsgThread second("Second"); }); r != c_held)
            return r;
        if (!TestSupport::LiftCap())
            return c_noLift;
        iCore::MsgThread third("Third");
        return third.IsRunning() ? c_held : c_notStartedAfterLift;
    }

    int TimerThread()
    {
        if (!TestSupport::CapNow())
            return c_noCap;
        if (const int r = ExpectStartError("iCore::TimerThread/", []() { iCore::MsgThread first("First"); }); r != c_held)
            return r;
        if (!TestSupport::LiftCap())
            return c_noLift;
        iCore::MsgThread later("Later");  // no user was left listed: the timer thread is made now
        return later.IsRunning() ? c_held : c_notStartedAfterLift;
    }

    int RunnerHost()
    {
        iCore::MsgThread first("First");
        if (!Settled(first))
            return c_notSettled;
        if (!TestSupport::CapNow())
            return c_noCap;
        return ExpectStartError("HostPeer/", []() { iCore::ThreadRunnerFunc runner(Profile("Peer"), [](iCore::MsgThread&) {}); });
    }

    // An object the start-up function leaves on the runner's thread before it fails.
    struct Marker : iCore::MsgObject
    {
        Marker(iCore::MsgThread& thread, bool& alive) : iCore::MsgObject(thread, OwnedByThread), m_alive(alive)
        {
            m_alive = true;
        }
        ~Marker() override { m_alive = false; }
        bool& m_alive;
    };

    // A pool task with no worker running and none that can start: refused with the system's
    // error and deleted unexecuted, nothing left queued; after the lift a task runs.
    int PoolTaskWithoutAWorker()
    {
        iCore::MsgThread first("First");
        if (!Settled(first))
            return c_notSettled;
        std::atomic<int> deleted{0};
        iCoreTest::TestObject* obj = nullptr;
        TestSupport::OnThread(first, [&]() { obj = new iCoreTest::TestObject(first); });
        const auto task = [&]() {
            return iCore::MsgObject::CreateMsg(obj, &iCoreTest::TestObject::OnTracked, new iCoreTest::Tracked(deleted), false);
        };
        int result = c_held;
        {
            iCore::ThreadPool pool(3, Platform::Thread::NormalPriority);
            if (!TestSupport::CapNow())
                return c_noCap;
            if (pool.Schedule(task()) != EAGAIN)
                result = c_startedUnderCap;
            else if (deleted.load() != 1 || pool.QueuedCount() != 0 || pool.ThreadCount() != 0)
                result = c_taskLeft;
            if (!TestSupport::LiftCap())
                return c_noLift;
            if (result == c_held && (pool.Schedule(task()) != 0 ||
                                     !TestSupport::WaitFor([&]() { return obj->m_handled.load() == 1; })))
                result = c_notStartedAfterLift;
        }
        TestSupport::OnThread(first, [&]() { delete obj; });
        return result;
    }

    int RunnerStartUp()
    {
        bool alive = false;
        const int r = ExpectStartError("Helper/", [&alive]() {
            iCore::ThreadRunnerFunc runner(Profile("Peer"), [&alive](iCore::MsgThread& thread) {
                new Marker(thread, alive);
                if (!TestSupport::CapNow())
                    return;
                Utils::CreateThreadRunFn([]() {}, "Helper");
            });
        });
        if (r != c_held)
            return r;
        return alive ? c_startUpObjectLeft : c_held;
    }
}

TEST(ThreadStartFailureTest, MessageThreadRaisesAndLeavesNothing)
{
    EXPECT_EQ(c_held, TestSupport::InCappedChild(&MessageThread));
}

TEST(ThreadStartFailureTest, TimerThreadFailureRaisesFromTheFirstMessageThread)
{
    EXPECT_EQ(c_held, TestSupport::InCappedChild(&TimerThread));
}

TEST(ThreadStartFailureTest, RunnerWhoseHostCannotStartRaises)
{
    EXPECT_EQ(c_held, TestSupport::InCappedChild(&RunnerHost));
}

TEST(ThreadStartFailureTest, RunnerWhoseStartUpCannotStartAThreadRaisesAndEndsItsLoop)
{
    EXPECT_EQ(c_held, TestSupport::InCappedChild(&RunnerStartUp));
}

TEST(ThreadStartFailureTest, PoolTaskWithoutAWorkerIsRefusedWithTheErrorAndDeleted)
{
    EXPECT_EQ(c_held, TestSupport::InCappedChild(&PoolTaskWithoutAWorker));
}
