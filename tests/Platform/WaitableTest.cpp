// Waitable objects: the factories, the polling wait over a scripted clock, processes (a zombie
// child too), the parent process, the keyboard and the named mutex; and one rule for the limit
// across every wait (process execution's too).

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcessHelpers.h"
#include "Platform/MacImpl/ProcExec.h"
#include "Platform/NamedMutexEx.h"
#include "Platform/PlatformWaitable.h"
#include "Platform/PosixImpl/PollingWaitables.h"
#include "Platform/PosixImpl/WaitNamedMutex.h"

namespace
{
    // Time moves only when the waitable sleeps; each sleep may run a scripted action.
    class ScriptedClock : public Platform::PollClock
    {
    public:
        std::int64_t NowMs() override { return m_now; }
        void SleepMs(unsigned int ms) override
        {
            m_sleeps.push_back(ms);
            m_now += ms;
            if (m_onSleep)
                m_onSleep();
        }

        std::int64_t m_now = 1000;
        std::vector<unsigned int> m_sleeps;
        std::function<void ()> m_onSleep;
    };

    class ScriptedWaitable : public Platform::PollingWaitable
    {
    public:
        explicit ScriptedWaitable(ScriptedClock& clock, int fireAtProbe = -1)
            : PollingWaitable(clock), m_fireAtProbe(fireAtProbe) {}

        int m_probes = 0;

    private:
        bool EventHappened() override { return ++m_probes == m_fireAtProbe; }

        const int m_fireAtProbe;
    };

    std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

    // A child that ends when the test closes the pipe it reads.
    struct Child
    {
        pid_t pid = -1;
        int release = -1;

        Child()
        {
            int fds[2];
            if (pipe(fds) != 0)
                return;
            pid = fork();
            if (pid == 0)
            {
                close(fds[1]);
                char c;
                while (read(fds[0], &c, 1) > 0)
                {
                }
                _exit(0);
            }
            close(fds[0]);
            release = fds[1];
        }

        // Lets the child end and waits until it is a zombie (ended, not reaped).
        void EndButKeepZombie()
        {
            close(release);
            release = -1;
            siginfo_t info{};
            waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
        }

        ~Child()
        {
            if (release >= 0)
                close(release);
            if (pid > 0)
                waitpid(pid, nullptr, 0);
        }
    };
}

TEST(WaitableTest, PollPeriodFollowsTheLimit)
{
    struct Case { Platform::Interval limit; unsigned int period; };
    for (const Case& c : {Case{0, 10}, Case{50, 10}, Case{51, 17}, Case{100, 33}, Case{3000, 1000},
                          Case{3001, 300}, Case{Platform::c_infinite, 300}})
        EXPECT_EQ(c.period, Platform::PollingWaitable::PollPeriod(c.limit)) << c.limit;
}

TEST(WaitableTest, PollingWaitProbesSleepsAndHonoursItsLimit)
{
    ScriptedClock clock;
    ScriptedWaitable zeroLimit(clock);
    EXPECT_FALSE(zeroLimit.Wait(0));
    EXPECT_EQ(2, zeroLimit.m_probes);  // one probe, one sleep of 10 ms, a second probe
    EXPECT_EQ((std::vector<unsigned int>{10}), clock.m_sleeps);

    clock.m_sleeps.clear();
    ScriptedWaitable limited(clock);
    EXPECT_FALSE(limited.Wait(100));
    EXPECT_EQ((std::vector<unsigned int>{33, 33, 33, 33}), clock.m_sleeps);  // ends past 100 ms

    clock.m_sleeps.clear();
    ScriptedWaitable unlimited(clock, 50);  // no limit: waits as long as it takes
    EXPECT_TRUE(unlimited.Wait(Platform::c_infinite));
    EXPECT_EQ(49u, clock.m_sleeps.size());
    EXPECT_EQ(300u, clock.m_sleeps.back());
}

TEST(WaitableTest, BreakEndsTheRunningAndEveryLaterWait)
{
    ScriptedClock clock;
    ScriptedWaitable w(clock);
    clock.m_onSleep = [&w, &clock]()
        {
            if (clock.m_sleeps.size() == 3)
                w.Break();
        };
    EXPECT_FALSE(w.Wait(Platform::c_infinite));
    EXPECT_EQ(3, w.m_probes);
    EXPECT_FALSE(w.Wait(Platform::c_infinite));
    EXPECT_EQ(3, w.m_probes);  // without probing
    EXPECT_FALSE(w.BreakIsSupported());
}

TEST(WaitableTest, FactoriesReportFailuresAsText)
{
    struct Case { Platform::WaitableResult made; const char* error; };
    Case cases[] = {
        {Platform::WaitableThread(nullptr), "Not implemented"},
        {Platform::WaitableProcess(0), "Invalid PID"},
        {Platform::WaitableProcess(-1), "Invalid PID"},
        {Platform::WaitableProcess(1LL << 40), "Invalid PID"},
        {Platform::WaitableNamedMutex(""), "Name must be not empty"},
        {Platform::WaitableProcess(getpid()), ""},
        {Platform::WaitableParentProcess(), ""},
        {Platform::WaitableKeyboard(), ""},
    };
    for (Case& c : cases)
    {
        EXPECT_EQ(c.error, Narrow(c.made.m_error));
        EXPECT_EQ(c.made.m_error.empty(), c.made.m_waitable != nullptr) << c.error;
    }
}

TEST(WaitableTest, ProcessThatEndsDuringTheWaitIsSeenWithinOnePoll)
{
    Child child;
    ASSERT_GT(child.pid, 0);
    ScriptedClock clock;
    Platform::WaitProc w(child.pid, clock);
    clock.m_onSleep = [&]()
        {
            if (clock.m_sleeps.size() == 2)
                child.EndButKeepZombie();  // ended, not reaped: still answers the signal probe
        };
    EXPECT_TRUE(w.Wait(Platform::c_infinite));
    EXPECT_EQ(2u, clock.m_sleeps.size());
}

TEST(WaitableTest, ProbeSeesLiveZombieAndReapedProcesses)
{
    Child child;
    ASSERT_GT(child.pid, 0);
    EXPECT_FALSE(Platform::WaitProc::ProcessEnded(child.pid));
    child.EndButKeepZombie();
    EXPECT_TRUE(Platform::WaitProc::ProcessEnded(child.pid));
    ASSERT_EQ(child.pid, waitpid(child.pid, nullptr, 0));
    EXPECT_TRUE(Platform::WaitProc::ProcessEnded(child.pid));
    child.pid = -1;
    EXPECT_FALSE(Platform::WaitProc::ProcessEnded(getpid()));
    // A process that exists but may not be signalled (the init process, for anyone but root)
    // has not ended.
    EXPECT_FALSE(Platform::WaitProc::ProcessEnded(1));
}

TEST(WaitableTest, ParentWaitEndsWhenTheProcessGetsANewParent)
{
    // test -> middle -> grandchild; the middle process ends, the grandchild is given a new parent.
    int result[2], go[2];
    ASSERT_EQ(0, pipe(result));
    ASSERT_EQ(0, pipe(go));
    const pid_t middle = fork();
    ASSERT_NE(-1, middle);
    if (middle == 0)
    {
        if (fork() == 0)
        {
            Platform::WaitableResult made = Platform::WaitableParentProcess();
            char c = made.m_waitable ? 'w' : 'x';
            if (write(go[1], &c, 1) != 1)
                _exit(1);
            c = made.m_waitable && made.m_waitable->Wait(60000) ? 'T' : 'F';
            _exit(write(result[1], &c, 1) == 1 ? 0 : 1);
        }
        char c;
        _exit(read(go[0], &c, 1) == 1 ? 0 : 1);  // ends once the grandchild waits
    }
    close(result[1]);
    ASSERT_EQ(middle, waitpid(middle, nullptr, 0));
    char c = 0;
    ASSERT_EQ(1, read(result[0], &c, 1));
    EXPECT_EQ('T', c);
    for (int fd : {result[0], go[0], go[1]})
        close(fd);
}

TEST(WaitableTest, NamedMutexWaitHonoursItsLimitAndReleasesOnDestruction)
{
    const std::string name = "bv-wait-" + std::to_string(getpid());
    Platform::NamedMutexEx holder(name, Platform::NamedMutexModeCreate);
    ASSERT_TRUE(holder.lock());
    {
        Platform::WaitNamedMutex w(name);
        EXPECT_FALSE(w.Wait(0));
        EXPECT_FALSE(w.Wait(20));
        ASSERT_TRUE(holder.unlock());
        EXPECT_TRUE(w.Wait(Platform::c_infinite));
        EXPECT_FALSE(holder.tryLockFor(0));
        w.Break();
        EXPECT_TRUE(holder.tryLockFor(0));
        ASSERT_TRUE(holder.unlock());
        EXPECT_TRUE(w.Wait(0));
    }  // released by the destruction
    EXPECT_TRUE(holder.tryLockFor(0));
    EXPECT_TRUE(holder.unlock());
}

TEST(WaitableDeathTest, KeyPressEndsAKeyboardWait)
{
    EXPECT_EXIT(
        {
            int fds[2];
            if (pipe(fds) != 0 || dup2(fds[0], STDIN_FILENO) < 0 || write(fds[1], "x", 1) != 1)
                _exit(2);
            Platform::WaitableResult made = Platform::WaitableKeyboard();
            _exit(made.m_waitable->Wait(60000) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- one rule for the limit of every wait -------------------------------------------------------

namespace
{
    const Platform::Interval c_large = 0xFFFFFFFEu;  // a limit (-2 as a signed count)

    // What a wait gave: its result and how it got there (the sleeps or pauses it made, or whether
    // it needed the holder's release).
    struct Outcome
    {
        bool result;
        std::size_t steps;
        bool operator==(const Outcome& o) const { return result == o.result && steps == o.steps; }
    };

    void PrintTo(const Outcome& o, std::ostream* os) { *os << "{" << o.result << ", " << o.steps << "}"; }

    // Every sleep moves the scripted clock past any limit; the event comes at the fourth probe.
    Outcome PollingWait(Platform::Interval limit)
    {
        ScriptedClock clock;
        clock.m_onSleep = [&clock]() { clock.m_now += std::int64_t(1) << 32; };
        ScriptedWaitable w(clock, 4);
        const bool result = w.Wait(limit);
        return {result, clock.m_sleeps.size()};
    }

    // A running child that is killed at the third pause (pauses do not sleep).
    Outcome ProcExecWait(Platform::Interval limit)
    {
        Platform::ExecuteProcessResult child = Platform::ExecuteProcess(L"/bin/sleep", {L"1000"}, {});
        if (!child.m_process)
            return {false, 1000};
        const pid_t pid = static_cast<MacSpec::ProcExec&>(*child.m_process).Task().processIdentifier();
        const PlatformTest::KeeperOf keeper(pid);
        if (!keeper.Ok())
            return {false, 1000};
        std::size_t pauses = 0;
        MacSpec::SetProcExecPauseForTests([&pauses, &keeper, pid](unsigned) {
            if (++pauses != 3)
                return;
            kill(pid, SIGKILL);
            keeper.WaitEnded();
        });
        const bool result = child.m_process->Wait(limit);
        MacSpec::SetProcExecPauseForTests({});
        if (!result)
            kill(pid, SIGKILL);  // still running (not reaped): its id is its own
        return {result, pauses};
    }

    // A named mutex held by the test. A wait expected to end by itself is joined while the mutex
    // is held; one expected to need the release gets it once it has started (steps 1).
    Outcome NamedMutexWait(Platform::Interval limit, bool needsRelease)
    {
        const std::string name = "bv-limit-" + std::to_string(getpid());
        Platform::NamedMutexEx holder(name, Platform::NamedMutexModeCreate);
        if (!holder.lock())
            return {false, 1000};
        bool result = false;
        {
            Platform::WaitNamedMutex w(name);
            std::atomic<bool> started{false};
            std::thread waiter([&]() {
                started = true;
                result = w.Wait(limit);
            });
            if (needsRelease)
            {
                while (!started)
                    std::this_thread::yield();
                holder.unlock();
            }
            waiter.join();
        }  // releases what the wait took
        if (!needsRelease)
            holder.unlock();
        return {result, needsRelease ? 1u : 0u};
    }
}

TEST(WaitableTest, AllOnesIsNoLimitAndEveryOtherValueIsALimitInEveryWait)
{
    const Platform::Interval limits[] = {0, 1, c_large, Platform::c_infinite};
    const struct
    {
        const char* wait;
        std::function<Outcome (Platform::Interval, const Outcome&)> run;
        Outcome expected[4];  // for each limit
    } kinds[] = {
        {"polling", [](Platform::Interval l, const Outcome&) { return PollingWait(l); },
         {{false, 1}, {false, 1}, {false, 1}, {true, 3}}},
        {"process execution", [](Platform::Interval l, const Outcome&) { return ProcExecWait(l); },
         {{false, 1}, {false, 1}, {true, 3}, {true, 3}}},
        // a wait that is to take the mutex needs the release
        {"named mutex", [](Platform::Interval l, const Outcome& e) { return NamedMutexWait(l, e.result); },
         {{false, 0}, {false, 0}, {true, 1}, {true, 1}}},
    };
    for (const auto& kind : kinds)
    {
        for (std::size_t i = 0; i < 4; ++i)
        {
            const Outcome& expected = kind.expected[i];
            EXPECT_EQ(expected, kind.run(limits[i], expected))
                << kind.wait << ", limit " << limits[i];
        }
    }
}
