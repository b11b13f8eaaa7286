// The exit gate and the start behind it, on a gate of the test's own whose time moves only when
// the test moves it: the exit's one deadline, shared by every run of its handler; the count of
// calls under way the exit waits for, until that deadline; the start that stops between its
// steps once the exit has begun; the time left it tells the exit's later steps; a leaf utility
// that fails inside a start reports at once.
//
// The library statics a start makes, group by group: a start that is told to stop between groups
// (an exit has gone past the statics) makes no more, and a later one makes the rest. The statics
// are made once per process, so each case runs in a process of its own and writes what each call
// answered and how many groups it made ("<answer> <groups>") on the error stream.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QString>

#include "Utils/DelayInit.h"
#include "Utils/ExitGate.h"
#include "Utils/StartExitGate.h"
#include "Utils/TextFileWriter.h"

namespace
{
    int g_groupsMade = 0;
    int g_goOnUntil = 0;  // goOn answers true for this many groups of the call

    bool GoOn()
    {
        ++g_groupsMade;
        return g_groupsMade < g_goOnUntil;
    }

    struct PrepareCase
    {
        const char* name;
        // Each call's goOn answers true for this many groups (0: stop after the first group; a
        // large number: never stop).
        std::vector<int> calls;
        const char* trace;  // each call's "<answer> <groups>;"
    };

    constexpr int c_never = 100;

    const PrepareCase c_cases[] = {
        {"StoppedAfterTheFirstGroupALaterCallMakesTheRest", {0, c_never, c_never}, "false 1;true 5;true 0;"},
        {"StoppedInTheMiddle", {3, c_never}, "false 3;true 3;"},
    };

    void PrintTo(const PrepareCase& c, std::ostream* os) { *os << c.name; }

    void RunCalls(const std::vector<int>& calls)
    {
        std::string trace;
        for (const int goOnUntil : calls)
        {
            g_groupsMade = 0;
            g_goOnUntil = goOnUntil;
            const bool answer = Utils::PrepareLibraryStatics(&GoOn);
            trace += (answer ? "true " : "false ") + std::to_string(g_groupsMade) + ";";
        }
        std::fprintf(stderr, "trace=%s\n", trace.c_str());
        std::_Exit(0);
    }

    class PrepareLibraryStaticsTest : public ::testing::TestWithParam<PrepareCase>
    {
    };

    TEST_P(PrepareLibraryStaticsTest, MakesEachGroupOnceAndStopsWhenTold)
    {
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        const PrepareCase& c = GetParam();
        EXPECT_EXIT(RunCalls(c.calls), ::testing::ExitedWithCode(0), std::string("trace=") + c.trace);
    }

    INSTANTIATE_TEST_SUITE_P(Calls, PrepareLibraryStaticsTest, ::testing::ValuesIn(c_cases),
                             [](const auto& info) { return std::string(info.param.name); });

    // The gate's world in the test: time moves only by Advance; the exit list takes every
    // registration until told otherwise; a parked thread leaves by the exception Parked.
    struct Parked
    {
    };

    class TestWorld final : public Utils::ExitGate::World
    {
    public:
        Utils::ExitGate::TimePoint Now() override { return Utils::ExitGate::TimePoint(std::chrono::milliseconds(m_nowMs.load())); }

        void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                       Utils::ExitGate::TimePoint) override
        {
            m_waits.fetch_add(1);
            cv.wait(lock);
        }

        bool Register() override
        {
            m_registrations.fetch_add(1);
            return true;
        }

        void Park() override { throw Parked(); }

        void Advance(Utils::ExitGate& gate, int ms)
        {
            m_nowMs.fetch_add(ms);
            gate.WakeWaiters();
        }

        long long NowMs() const { return m_nowMs.load(); }
        int Waits() const { return m_waits.load(); }
        int Registrations() const { return m_registrations.load(); }

    private:
        std::atomic<long long> m_nowMs{1000000};
        std::atomic<int> m_waits{0};
        std::atomic<int> m_registrations{0};
    };

    // One run of the exit's handler on a thread of its own.
    class HandlerRun
    {
    public:
        explicit HandlerRun(Utils::ExitGate& gate, const TestWorld& world) : m_world(world)
        {
            const int waitsBefore = world.Waits();
            m_thread = std::thread([this, &gate]() {
                gate.OnExit();
                m_endMs.store(m_world.NowMs());
                m_returned.store(true);
            });
            IdleAfter(waitsBefore);
        }

        ~HandlerRun()
        {
            if (m_thread.joinable())
                m_thread.join();
        }

        // Runs until idle: the handler has returned or waits again, since 'waitsBefore' waits.
        void IdleAfter(int waitsBefore) const
        {
            while (!m_returned.load() && m_world.Waits() <= waitsBefore)
                std::this_thread::yield();
        }

        bool Returned() const { return m_returned.load(); }
        long long EndMs() const { return m_endMs.load(); }

    private:
        const TestWorld& m_world;
        std::atomic<bool> m_returned{false};
        std::atomic<long long> m_endMs{-1};
        std::thread m_thread;
    };

    // The test's time moves on by 'ms'; then runs until the handler is idle.
    void Advance(TestWorld& world, Utils::ExitGate& gate, const HandlerRun& run, int ms)
    {
        const int waitsBefore = world.Waits();
        world.Advance(gate, ms);
        run.IdleAfter(waitsBefore);
    }

    std::vector<long long> g_cleanupLeftMs;  // what the clean-up was told, one per run of it

    void RecordCleanup(std::chrono::milliseconds left)
    {
        g_cleanupLeftMs.push_back(left.count());
    }

    class ExitGateTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            g_cleanupLeftMs.clear();
            m_gate.SetCleanup(&RecordCleanup);
        }

        TestWorld m_world;
        Utils::ExitGate m_gate{m_world, std::chrono::milliseconds(5000)};
    };

    // The handler runs again and again (once per registration): the first run sets the deadline,
    // a later run waits for the same moment, and once it has passed returns at once. The
    // clean-up runs once, told the time left then.
    TEST_F(ExitGateTest, EveryRunOfTheHandlerSharesTheFirstRunsDeadline)
    {
        const long long startMs = m_world.NowMs();
        auto start = std::make_unique<Utils::ExitGate::Call>(m_gate);  // a start that never ends

        {
            HandlerRun first(m_gate, m_world);
            ASSERT_FALSE(first.Returned());
            Advance(m_world, m_gate, first, 3000);
            ASSERT_FALSE(first.Returned());
            Advance(m_world, m_gate, first, 2000);
            ASSERT_TRUE(first.Returned());
            EXPECT_EQ(startMs + 5000, first.EndMs());
        }
        // Past the deadline: the next runs do not wait at all.
        for (int i = 0; i < 3; ++i)
        {
            HandlerRun later(m_gate, m_world);
            EXPECT_TRUE(later.Returned()) << "run " << i;
        }
        EXPECT_EQ(std::vector<long long>{0}, g_cleanupLeftMs);
        EXPECT_TRUE(m_gate.ExitBegun());
    }

    // What the exit's later steps are told: the whole limit before the exit, then the time left
    // until its deadline, never below 0.
    TEST_F(ExitGateTest, TheTimeLeftCountsDownFromTheFirstRun)
    {
        EXPECT_EQ(std::chrono::milliseconds(5000), m_gate.TimeLeft());
        m_world.Advance(m_gate, 700);
        EXPECT_EQ(std::chrono::milliseconds(5000), m_gate.TimeLeft());
        {
            HandlerRun run(m_gate, m_world);
            ASSERT_TRUE(run.Returned());
        }
        m_world.Advance(m_gate, 2000);
        EXPECT_EQ(std::chrono::milliseconds(3000), m_gate.TimeLeft());
        m_world.Advance(m_gate, 4000);
        EXPECT_EQ(std::chrono::milliseconds(0), m_gate.TimeLeft());
    }

    TEST_F(ExitGateTest, ALaterRunWaitsOnlyUntilTheFirstRunsDeadline)
    {
        const long long startMs = m_world.NowMs();
        auto firstStart = std::make_unique<Utils::ExitGate::Call>(m_gate);
        {
            HandlerRun first(m_gate, m_world);
            Advance(m_world, m_gate, first, 2000);
            ASSERT_FALSE(first.Returned());
            const int waitsBefore = m_world.Waits();
            firstStart.reset();  // the start ends: the exit goes on at once
            first.IdleAfter(waitsBefore);
            ASSERT_TRUE(first.Returned());
            EXPECT_EQ(startMs + 2000, first.EndMs());
        }
        EXPECT_EQ(std::vector<long long>{3000}, g_cleanupLeftMs);

        // Another start, under way when the handler runs again 500 ms later.
        m_world.Advance(m_gate, 500);
        const Utils::ExitGate::Call secondStart(m_gate);
        HandlerRun second(m_gate, m_world);
        ASSERT_FALSE(second.Returned());
        Advance(m_world, m_gate, second, 2499);
        ASSERT_FALSE(second.Returned());
        Advance(m_world, m_gate, second, 1);
        ASSERT_TRUE(second.Returned());
        EXPECT_EQ(startMs + 5000, second.EndMs());
        EXPECT_EQ(1u, g_cleanupLeftMs.size());  // once
    }

    // The calls under way the exit waits for: it goes on when the last of them has left, before
    // the deadline, or at the deadline; a call on the exiting thread itself (an exit begun from
    // inside a start) is not waited for.
    struct CountCase
    {
        const char* name;
        std::vector<int> leaveAtMs;  // calls on other threads, each leaving at that time (-1: never)
        bool callOnExitingThread;
        long long returnAtMs;  // when the handler returns, from its start
    };

    const CountCase c_countCases[] = {
        {"NoCallReturnsAtOnce", {}, false, 0},
        {"OnlyTheExitingThreadsOwnCall", {}, true, 0},
        {"TheLastOfThreeLeaves", {1000, 3000, 2000}, false, 3000},
        {"OneNeverLeavesTheDeadline", {1000, -1}, false, 5000},
        {"OwnCallBesideOneThatLeaves", {1500}, true, 1500},
    };

    void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

    class ExitGateCountTest : public ::testing::TestWithParam<CountCase>
    {
    };

    TEST_P(ExitGateCountTest, TheExitWaitsForTheCallsUnderWayUntilTheDeadline)
    {
        const CountCase& c = GetParam();
        TestWorld world;
        Utils::ExitGate gate(world, std::chrono::milliseconds(5000));
        std::vector<std::unique_ptr<Utils::ExitGate::Call>> calls;
        for (std::size_t i = 0; i < c.leaveAtMs.size(); ++i)
            calls.push_back(std::make_unique<Utils::ExitGate::Call>(gate));

        const long long startMs = world.NowMs();
        std::atomic<long long> endMs{-1};
        std::atomic<int> waitsSeen{0};
        std::thread exiting([&]() {
            std::unique_ptr<Utils::ExitGate::Call> own;
            if (c.callOnExitingThread)
                own = std::make_unique<Utils::ExitGate::Call>(gate);
            gate.OnExit();
            endMs.store(world.NowMs());
        });
        auto idleAfter = [&](int waitsBefore) {
            while (endMs.load() < 0 && world.Waits() <= waitsBefore)
                std::this_thread::yield();
        };
        idleAfter(0);
        for (long long at = 0; endMs.load() < 0 && at <= 5000; at += 500)
        {
            if (at > 0)
            {
                const int waitsBefore = world.Waits();
                world.Advance(gate, 500);
                idleAfter(waitsBefore);
            }
            for (std::size_t i = 0; i < calls.size(); ++i)
            {
                if (calls[i] && c.leaveAtMs[i] == at)
                {
                    const int waitsBefore = world.Waits();
                    calls[i].reset();
                    idleAfter(waitsBefore);
                }
            }
        }
        exiting.join();
        EXPECT_EQ(c.returnAtMs, endMs.load() - startMs);
    }

    INSTANTIATE_TEST_SUITE_P(Calls, ExitGateCountTest, ::testing::ValuesIn(c_countCases),
                             [](const auto& info) { return std::string(info.param.name); });

    // A start whose second initialiser meets the exit (begun on another thread while it ran)
    // stops there: the third is never called, its call leaves the count, and the exit goes on
    // without waiting for the deadline.
    TEST(StartExitGateTest, TheStartStopsBetweenItsStepsOnceTheExitHasBegun)
    {
        TestWorld world;
        Utils::ExitGate gate(world, std::chrono::milliseconds(5000));
        Utils::DelayInitHost host;
        std::vector<int> called;
        std::unique_ptr<HandlerRun> exitRun;
        int waitsAtStep = 0;
        host.Register([&called]() { called.push_back(1); }, 1);
        host.Register([&]() {
            called.push_back(2);
            exitRun = std::make_unique<HandlerRun>(gate, world);  // waits for this start
            waitsAtStep = world.Waits();
            ASSERT_FALSE(exitRun->Returned());
        }, 2);
        host.Register([&called]() { called.push_back(3); }, 3);

        const int registrationsBefore = world.Registrations();
        EXPECT_THROW(host.DoInit(gate), Parked);

        EXPECT_EQ((std::vector<int>{1, 2}), called);
        EXPECT_FALSE(host.InitDone());
        ASSERT_TRUE(exitRun);
        exitRun->IdleAfter(waitsAtStep);
        EXPECT_TRUE(exitRun->Returned());
        EXPECT_EQ(world.NowMs(), exitRun->EndMs());  // no time passed
        // A registration before the start, one per step and the library statics' (made already
        // or made now) in between.
        EXPECT_GE(world.Registrations() - registrationsBefore, 3);
    }

    TEST(StartExitGateTest, AStartThatFindsTheExitBegunTouchesNothing)
    {
        TestWorld world;
        Utils::ExitGate gate(world, std::chrono::milliseconds(5000));
        gate.OnExit();  // nothing under way: returns at once
        Utils::DelayInitHost host;
        bool called = false;
        host.Register([&called]() { called = true; }, 0);

        EXPECT_THROW(host.DoInit(gate), Parked);
        EXPECT_FALSE(called);
    }

    // A leaf utility given a bad argument inside a start, with the process's exit begun on
    // another thread (its handler waiting for this very start): it throws its own error at once
    // and never waits for the exit. Waiting would hang here (the exit ends nothing in the test's
    // child): the test's time limit shows it. In a process of its own (the process's gate).
    void BadCodecInsideAStartDuringTheExit(const std::string& path)
    {
        Utils::ExitGate& gate = Utils::ExitGate::Process();
        const Utils::StartExitGate start(gate);
        std::thread([&gate]() { gate.OnExit(); }).detach();
        while (!gate.ExitBegun())
            std::this_thread::yield();
        try
        {
            Utils::TextFileWriter writer(QString::fromStdString(path), false, false, false, "no-such-codec");
        }
        catch (const Utils::TextFileWriter::Error& e)
        {
            std::fprintf(stderr, "thrown=%s\n", e.what());
            std::_Exit(0);
        }
        std::_Exit(1);
    }

    TEST(LeafUtilityInsideAStartTest, ABadCodecThrowsAtOnceWhileTheExitWaitsForTheStart)
    {
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        const std::string path = ::testing::TempDir() + "leaf-bad-codec.txt";
        EXPECT_EXIT(BadCodecInsideAStartDuringTheExit(path), ::testing::ExitedWithCode(0), "thrown=.*Bad codec");
        std::remove(path.c_str());  // the writer may have made it before it refused the codec
    }
}
