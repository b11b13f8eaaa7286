// The network thread's reactor and epoll: a reactor whose wake-up or timer epoll does not watch is
// told apart (asio ignores those registrations' failures), and a wake-up lost after the start
// (another thread's post or stop whose epoll_ctl failed) delays the work, never leaves it unrun.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "BvNet/NetThread.h"
#include "BvNet/ReactorCheck.h"
#include "BvNet/RunBlocked.h"
#include "NetTestHelpers.h"

using BvNet::NetThread;
using BvNet::RunBlocked;
using namespace NetTest;

namespace
{
    // The scheduling state of a thread of this process: 'S' while it sleeps in a system call.
    char ThreadState(long tid)
    {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t end = text.rfind(") ");
        return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
    }

    struct Unwatched
    {
        const char* what;
        int BvNet::ReactorDescriptors::*descriptor;
    };
}

// Each of the reactor's two registrations taken away in turn: the check names it.
TEST(ReactorWatchTest, AReactorWhoseWakeUpOrTimerEpollDoesNotWatchIsToldApart)
{
    for (const Unwatched& c : {Unwatched{"wake-up", &BvNet::ReactorDescriptors::wakeUp},
                               Unwatched{"timer", &BvNet::ReactorDescriptors::timer}})
    {
        SCOPED_TRACE(c.what);
        boost::asio::io_context io(1);
        boost::asio::steady_timer makesTheReactor(io);
        EXPECT_EQ("", BvNet::ReactorWatchError(io));
        const BvNet::ReactorDescriptors d = BvNet::ReactorDescriptorsOf(io);
        ASSERT_NE(-1, d.*c.descriptor);  // Linux has timerfd
        ASSERT_EQ(0, ::epoll_ctl(d.epoll, EPOLL_CTL_DEL, d.*c.descriptor, nullptr));
        EXPECT_EQ(std::string("epoll does not watch the reactor's ") + c.what + " (its registration failed)",
                  BvNet::ReactorWatchError(io));
    }
}

// The network thread's wake-up taken away while it runs: each later post from this thread finds
// it asleep in epoll and cannot wake it; the work still runs, and the thread's stop (whose wake-up
// is lost too) still ends it.
TEST(ReactorWatchTest, WorkPostedWhileTheWakeUpIsLostStillRunsAndTheThreadStillStops)
{
    long tid = 0;
    BvNet::ReactorDescriptors d{-1, -1, -1};
    // A loop that never wakes by itself: its timer wakes it, so that the test can end.
    const auto wake = [&d]() {
        const itimerspec now{{0, 0}, {0, 1}};
        ::timerfd_settime(d.timer, 0, &now, nullptr);
    };
    {
        RunBlocked run;
        d = run.Run([&tid]() {
            tid = ::syscall(SYS_gettid);
            return BvNet::ReactorDescriptorsOf(NetThread::CurrentIoService());
        });
        ASSERT_EQ(0, ::epoll_ctl(d.epoll, EPOLL_CTL_DEL, d.wakeUp, nullptr));
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_TRUE(WaitFor([tid]() { return ThreadState(tid) == 'S'; }));  // asleep in epoll
            std::promise<int> answer;
            std::future<int> answered = answer.get_future();
            std::thread asking([&run, &answer, i]() { answer.set_value(run.Run([i]() { return i; })); });
            const bool inTime = answered.wait_for(c_waitLimit) == std::future_status::ready;
            if (!inTime)
                wake();
            asking.join();
            EXPECT_TRUE(inTime) << "the post " << i << " waited for the thread to wake";
            EXPECT_EQ(i, answered.get());
        }
        ASSERT_TRUE(WaitFor([tid]() { return ThreadState(tid) == 'S'; }));
    }
    std::promise<void> stopped;
    std::future<void> stoppedFuture = stopped.get_future();
    std::thread stopping([&stopped]() {
        NetThread::ManualShutdown(true);  // stops and joins the unused thread
        stopped.set_value();
    });
    const bool inTime = stoppedFuture.wait_for(c_waitLimit) == std::future_status::ready;
    if (!inTime)
        wake();
    stopping.join();
    EXPECT_TRUE(inTime) << "the stop waited for the thread to wake";
}
