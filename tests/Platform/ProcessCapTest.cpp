// The platform's threads with the process cap reached (TestSupport/ProcessCap.h): a
// Platform::Thread that cannot start reports the system's error and leaves nothing to wait for;
// the process-wide reaper whose thread cannot start takes the children it is given all the same,
// makes its epoll once however many times it tries, and reaps them once a later call has started
// its thread; a detached start whose keeper cannot be made is refused with the system's error and
// leaves no descriptor. Each case runs in a child of its own as a user of its own; its result names
// the check that failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include "Platform/DetachedProcess.h"
#include "Platform/PlatformThread.h"
#include "Platform/PosixImpl/ChildProcess.h"
#include "Platform/PosixImpl/PidFd.h"
#include "TestSupport/ProcessCap.h"

namespace
{
    class Body : public Platform::Thread
    {
    public:
        Body() : Platform::Thread("Capped") {}
        ~Body() override { WaitThreadEnd(); }
        int Start() { return StartThread(); }
        bool Ran() const { return m_ran; }

    private:
        void run() override { m_ran = true; }
        bool m_ran = false;
    };

    enum ThreadCheck
    {
        c_threadHeld = 0,
        c_noCap = 10,
        c_startedUnderCap,
        c_noLift,
        c_notStartedAfterLift,
        c_bodyDidNotRun,
    };

    int ThreadUnderCap()
    {
        Body body;
        if (!TestSupport::CapNow())
            return c_noCap;
        if (body.Start() != EAGAIN)
            return c_startedUnderCap;
        if (!TestSupport::LiftCap())
            return c_noLift;
        // The object is as new: a later start runs the body (and the destructor joins it).
        if (body.Start() != 0)
            return c_notStartedAfterLift;
        Body later;  // one never started: its destructor has nothing to wait for
        return c_threadHeld;
    }

    enum ReaperCheck
    {
        c_reaped = 0,
        c_noPipe = 20,
        c_noFork,
        c_noPidFd,
        c_noCapForReaper,
        c_descriptorPerTry,
        c_noLiftForReaper,
        c_childNotEnded,
        c_childNotReaped,
        c_descriptorsLeft,
    };

    // A child that ends when its pipe is closed; its id, or -1.
    pid_t ChildUntilClosed(int& writeEnd)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return -1;
        const pid_t child = ::fork();
        if (child == 0)
        {
            char c;
            ::close(fds[1]);
            (void)::read(fds[0], &c, 1);
            ::_exit(0);
        }
        ::close(fds[0]);
        writeEnd = fds[1];
        return child;
    }

    int ReaperUnderCap()
    {
        int release = -1;
        const pid_t child = ChildUntilClosed(release);
        if (child < 0)
            return c_noFork;
        const int watch = PosixImpl::PidFdOpen(child);  // the test's own look at its end
        if (watch < 0)
            return c_noPidFd;
        if (!TestSupport::CapNow())
            return c_noCapForReaper;

        // Two tries without a thread: each pidfd is kept (watched), and the epoll is made once.
        const int before = TestSupport::OpenDescriptors();
        PosixImpl::ReapWhenEnded(PosixImpl::PidFdOpen(child));
        const int afterFirst = TestSupport::OpenDescriptors();
        PosixImpl::ReapWhenEnded(PosixImpl::PidFdOpen(child));
        const int afterSecond = TestSupport::OpenDescriptors();
        if (afterFirst > before + 2 || afterSecond != afterFirst + 1)
            return c_descriptorPerTry;
        const int epollMade = afterFirst - before - 1;  // 0 when this process had it already

        if (!TestSupport::LiftCap())
            return c_noLiftForReaper;
        PosixImpl::ReapWhenEnded(PosixImpl::PidFdOpen(child));  // starts the thread
        ::close(release);
        if (!PosixImpl::PidFdExited(watch, 30000))
            return c_childNotEnded;
        // The reaper's thread takes it: once it has, the child is gone for us (ECHILD).
        siginfo_t info{};
        for (int i = 0; i < 30000000; ++i)
        {
            if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD)
                break;
            ::sched_yield();
        }
        if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return c_childNotReaped;
        // Every pidfd it was given is closed once reaped; the epoll stays.
        const int expected = before + epollMade - 1;  // the pipe's end closed, the test's pidfd open
        for (int i = 0; i < 30000000 && TestSupport::OpenDescriptors() > expected; ++i)
            ::sched_yield();
        return TestSupport::OpenDescriptors() == expected ? c_reaped : c_descriptorsLeft;
    }
}

namespace
{
    enum DetachedCheck
    {
        c_refused = 0,
        c_noCapForStart = 30,
        c_notRefused,
        c_descriptorsLeftByStart,
    };

    // A detached start whose keeper cannot be made: the system's error, no descriptor left.
    int DetachedStartUnderCap()
    {
        if (!TestSupport::CapNow())
            return c_noCapForStart;
        const int before = TestSupport::OpenDescriptors();
        for (int i = 0; i < 2; ++i)
            if (Platform::StartDetached("/bin/true", {}, "/") != EAGAIN)
                return c_notRefused;
        return TestSupport::OpenDescriptors() == before ? c_refused : c_descriptorsLeftByStart;
    }
}

TEST(ProcessCapTest, DetachedStartIsRefusedWithTheSystemsErrorAndLeavesNoDescriptor)
{
    EXPECT_EQ(c_refused, TestSupport::InCappedChild(&DetachedStartUnderCap));
}

TEST(ProcessCapTest, ThreadThatCannotStartReportsTheErrorAndLeavesNothingToWaitFor)
{
    EXPECT_EQ(c_threadHeld, TestSupport::InCappedChild(&ThreadUnderCap));
}

TEST(ProcessCapTest, ReaperWithoutThreadKeepsItsChildrenAndReapsThemOnceItStarts)
{
    EXPECT_EQ(c_reaped, TestSupport::InCappedChild(&ReaperUnderCap));
}
