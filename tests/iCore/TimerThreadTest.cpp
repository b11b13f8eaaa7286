// The timer thread: list order, restarts, clock jumps (the date-change rule), the tick wrap,
// its lifetime with the message threads. Time is driven through the injected tick.
#include <gtest/gtest.h>

#include "Platform/PlatformThread.h"
#include "Utils/ThreadNames.h"
#include "iCore/MsgThread.h"
#include "iCore/TimerThread.h"
#include "iCoreTestObjects.h"

using namespace iCoreTest;
using iCore::MsgThread;

namespace
{
    class TimerThreadTest : public ::testing::Test
    {
    protected:
        TimerOwner* NewOwner(const std::string& name)
        {
            TimerOwner* owner = nullptr;
            OnThread(m_thread, [&]() { owner = new TimerOwner(m_thread, &m_log, name); });
            m_owners.push_back(owner);
            return owner;
        }

        void Start(TimerOwner* owner, Platform::dword interval, bool repeat = false)
        {
            OnThread(m_thread, [&]() { owner->m_timer.Start(interval, repeat); });
        }

        void Pass()
        {
            ASSERT_TRUE(TimerPass(m_thread));
            Flush(m_thread);
        }

        // Records the date-change hook's texts.
        void InstallHook()
        {
            iCore::TimerThreadProfile profile = iCore::TimerThread::GetDefaultProfile();
            profile.m_onDateChange =
                Utils::MethodBindArg<std::string>(boost::function<void (std::string)>([this](std::string text)
                                                                                      { m_hook.Add(text); }));
            m_thread.GetTimerThread().SetProfile(profile);
            Pass();
        }

        void TearDown() override
        {
            OnThread(m_thread, [&]()
            {
                for (TimerOwner* owner : m_owners)
                    delete owner;
            });
        }

        FakeTick m_tick{1000000};
        Log m_log;
        Log m_hook;
        MsgThread m_thread{"TimerUser"};
        std::vector<TimerOwner*> m_owners;
    };
}

TEST_F(TimerThreadTest, LaterStartWithTheSameWaitGoesFirst)
{
    TimerOwner* a = NewOwner("A");
    TimerOwner* b = NewOwner("B");
    OnThread(m_thread, [&]()
    {
        a->m_timer.Start(100, false);
        b->m_timer.Start(100, false);
    });
    const std::vector<iCore::IMsgTimer*> list = m_thread.GetTimerThread().ListSnapshot();
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(&b->m_timer, list[0]);
    EXPECT_EQ(&a->m_timer, list[1]);
    m_tick.Advance(100);
    Pass();
    EXPECT_EQ((std::vector<std::string>{"B", "A"}), m_log.Items());
}

TEST_F(TimerThreadTest, RepeatingTimerRestartsFromTheTickAfterFiringAndDoesNotCatchUp)
{
    TimerOwner* a = NewOwner("A");
    Start(a, 100, true);
    m_tick.Advance(250);  // two and a half intervals late
    Pass();
    EXPECT_EQ(1, a->m_fired.load());
    m_tick.Advance(99);
    Pass();
    EXPECT_EQ(1, a->m_fired.load());
    m_tick.Advance(1);  // one interval after the firing
    Pass();
    EXPECT_EQ(2, a->m_fired.load());
}

TEST_F(TimerThreadTest, ClockSetBackBySixSecondsFiresEveryTimerAndCallsTheHook)
{
    InstallHook();
    TimerOwner* a = NewOwner("A");
    TimerOwner* b = NewOwner("B");
    Start(a, 10000);
    Start(b, 20000, true);
    Pass();
    const Platform::dword before = m_tick.Get();
    m_tick.Set(before - 6000);
    Pass();
    EXPECT_EQ(1, a->m_fired.load());
    EXPECT_EQ(1, b->m_fired.load());
    EXPECT_EQ((std::vector<std::string>{"TimerThread data changed; prev " + std::to_string(before) + "; curr " +
                                        std::to_string(before - 6000)}),
              m_hook.Items());
    // The repeating one runs again from the new time.
    m_tick.Advance(20000);
    Pass();
    EXPECT_EQ(2, b->m_fired.load());
    EXPECT_EQ(1u, m_hook.Size());
}

TEST_F(TimerThreadTest, ClockSetBackByFourSecondsFiresTimersStartedLaterOnlyWhenReachedFromTheHead)
{
    InstallHook();
    TimerOwner* early = NewOwner("early");    // started 5 s before the others, not yet due
    TimerOwner* first = NewOwner("first");    // head of the list
    TimerOwner* behind = NewOwner("behind");  // behind the early one
    const Platform::dword t = m_tick.Get();
    m_tick.Set(t - 5000);
    Start(early, 100000);
    m_tick.Set(t);
    Start(first, 3000);
    Start(behind, 200000);
    ASSERT_EQ((std::vector<iCore::IMsgTimer*>{&first->m_timer, &early->m_timer, &behind->m_timer}),
              m_thread.GetTimerThread().ListSnapshot());

    m_tick.Set(t - 4000);  // no date change: 4 s is within the jump limit
    Pass();
    EXPECT_EQ(1, first->m_fired.load());   // its start lies after the new time: due at once
    EXPECT_EQ(0, early->m_fired.load());   // not due: the walk stops here
    EXPECT_EQ(0, behind->m_fired.load());  // due as well, but not reached
    EXPECT_EQ(0u, m_hook.Size());
}

TEST_F(TimerThreadTest, ClockSetForwardFiresWhatIsDueWithoutTheHook)
{
    InstallHook();
    TimerOwner* a = NewOwner("A");
    TimerOwner* b = NewOwner("B");
    Start(a, 1000);
    Start(b, 5000);
    m_tick.Advance(3000);
    Pass();
    EXPECT_EQ(1, a->m_fired.load());
    EXPECT_EQ(0, b->m_fired.load());
    EXPECT_EQ(0u, m_hook.Size());
}

TEST_F(TimerThreadTest, TickWrapIsNeitherADateChangeNorAnEarlyExpiry)
{
    TimerOwner* a = NewOwner("A");
    m_tick.Set(0xFFFFFF00u);
    Pass();
    InstallHook();
    Start(a, 1000);
    m_tick.Set(0x10u);  // 272 ms later, across the wrap
    Pass();
    EXPECT_EQ(0, a->m_fired.load());
    m_tick.Set(0x2E7u);  // 999 ms after the start
    Pass();
    EXPECT_EQ(0, a->m_fired.load());
    m_tick.Set(0x2E8u);
    Pass();
    EXPECT_EQ(1, a->m_fired.load());
    EXPECT_EQ(0u, m_hook.Size());
}

TEST_F(TimerThreadTest, OnlyATimerDueBeforeTheLoopsWakeUpWakesIt)
{
    // A timer restarted for every packet must not cost the timer thread a wake-up each time.
    iCore::TimerThread& timers = m_thread.GetTimerThread();
    TimerOwner* a = NewOwner("A");
    TimerOwner* b = NewOwner("B");
    Pass();  // the loop sleeps, at most until the watchdog's pass a second on
    const std::uint64_t wakes = timers.Wakes();
    OnThread(m_thread, [&]()
    {
        for (int i = 0; i < 50; ++i)
            a->m_timer.Start(60000, false);  // due after the loop's own wake-up
        a->m_timer.Stop();
    });
    EXPECT_EQ(wakes, timers.Wakes());
    Start(b, 10);  // due before it
    EXPECT_EQ(wakes + 1, timers.Wakes());
    m_tick.Advance(10);
    Pass();
    EXPECT_EQ(1, b->m_fired.load());
    m_tick.Advance(60000);
    Pass();
    EXPECT_EQ(0, a->m_fired.load());
    EXPECT_EQ((std::vector<std::string>{"B"}), m_log.Items());
}

TEST_F(TimerThreadTest, IdleLoopStillWakesUp)
{
    // No timer and a frozen tick: the watchdog wait (1000 ms) still brings the loop round.
    iCore::TimerThread& timers = m_thread.GetTimerThread();
    const std::uint64_t before = timers.LoopPasses();
    EXPECT_TRUE(WaitFor([&]() { return timers.LoopPasses() > before; }, std::chrono::seconds(5)));
}

TEST(TimerThreadLifeTest, ExistsFromTheFirstMessageThreadToTheLast)
{
    ASSERT_EQ(nullptr, iCore::TimerThread::InstancePtr());
    {
        MsgThread first("First");
        iCore::TimerThread* timers = iCore::TimerThread::InstancePtr();
        ASSERT_NE(nullptr, timers);
        EXPECT_EQ("iCore::TimerThread/" + Platform::Thread::GetCurrentThreadName(), timers->Name());
        {
            MsgThread second("Second");
            EXPECT_EQ(timers, iCore::TimerThread::InstancePtr());
        }
        EXPECT_EQ(timers, iCore::TimerThread::InstancePtr());
    }
    EXPECT_EQ(nullptr, iCore::TimerThread::InstancePtr());

    // A new one, named after the thread that creates it.
    struct Creator : Platform::Thread
    {
        Creator() : Platform::Thread("Creator") {}
        void Go()
        {
            EXPECT_EQ(0, StartThread());
            WaitThreadEnd();
        }
        void run() override
        {
            MsgThread thread("Late");
            name = iCore::TimerThread::InstancePtr()->Name();
            expected = "iCore::TimerThread/" + Platform::Thread::GetCurrentThreadName();
        }
        std::string name;
        std::string expected;
    };
    Creator creator;
    creator.Go();
    EXPECT_EQ(creator.expected, creator.name);
    EXPECT_EQ(0u, creator.name.find("iCore::TimerThread/Creator/"));
    EXPECT_EQ(nullptr, iCore::TimerThread::InstancePtr());
}

TEST(TimerThreadLifeTest, TimersOfAThreadWhoseLoopEndsAreUnlisted)
{
    FakeTick tick(50000);
    MsgThread thread("EndsWithTimers", Platform::Thread::NormalPriority, true, iCore::MsgThreadModelFree);
    TimerOwner owner(thread);  // free model: may outlive the loop
    OnThread(thread, [&]() { owner.m_timer.Start(100, true); });
    ASSERT_EQ(1u, thread.GetTimerThread().ListSnapshot().size());
    thread.BreakAndWait();
    EXPECT_TRUE(thread.GetTimerThread().ListSnapshot().empty());
    EXPECT_FALSE(owner.m_timer.Enabled());
    tick.Advance(1000);
    ASSERT_TRUE(TimerPass(thread));
    EXPECT_EQ(0, owner.m_fired.load());
}
