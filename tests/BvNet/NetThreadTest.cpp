// The network thread: the process singleton, its shutdown and re-creation, running functions on
// it while waiting, what becomes of handlers and of objects when it goes, and a stuck thread let
// go by its stop's deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "BvNet/NetThread.h"
#include "BvNet/RunBlocked.h"
#include "BvNet/UdpSocket.h"
#include "NetTestHelpers.h"
#include "Platform/PlatformThread.h"
#include "TestSupport/RootLogCapture.h"
#include "Utils/ThreadNames.h"

using BvNet::NetThread;
using BvNet::RunBlocked;
using namespace NetTest;

namespace
{
    // Counts its destruction; used to see whether a handler was destroyed unrun.
    struct Sentinel
    {
        Sentinel(std::atomic<int>& ran, std::atomic<int>& destroyed) : m_ran(ran), m_destroyed(destroyed) {}
        Sentinel(const Sentinel& other) = default;
        ~Sentinel() { m_destroyed.fetch_add(1); }
        void operator()() const { m_ran.fetch_add(1); }
        std::atomic<int>& m_ran;
        std::atomic<int>& m_destroyed;
    };
}

TEST(NetThreadTest, InstanceIsOneNamedThreadWithARunningLoop)
{
    std::string name;
    std::thread creator([&name]() {
        Utils::SafeRef<NetThread> a = NetThread::Instance();
        Utils::SafeRef<NetThread> b = NetThread::Instance();
        EXPECT_EQ(&*a, &*b);
        a->GetIoService();  // usable as soon as Instance() returns
        name = a->Name();
    });
    creator.join();
    // Created by this test's helper thread, or by an earlier test of the process.
    EXPECT_EQ(0u, name.find("NetThread/")) << name;
    EXPECT_EQ(name, RunBlocked().Run([]() { return Platform::Thread::GetCurrentThreadName(); }));
}

TEST(NetThreadTest, RunBlockedReturnsTheValueAndTheSideEffects)
{
    RunBlocked run;
    int touched = 0;
    const Platform::Thread::ThreadID caller = Platform::Thread::GetCurrentThreadID();
    const bool onOtherThread = run.Run([&touched, caller]() {
        touched = 42;
        return Platform::Thread::GetCurrentThreadID() != caller && NetThread::Current()->IsCurrent();
    });
    EXPECT_TRUE(onOtherThread);
    EXPECT_EQ(42, touched);
    run.Run([&touched]() { touched = 7; });
    EXPECT_EQ(7, touched);
}

TEST(NetThreadTest, ShutdownThenInstanceGivesAFreshThreadAndContext)
{
    bool oldStopped = false;
    std::atomic<bool> started{false};
    {
        Utils::SafeRef<NetThread> t = NetThread::Instance();
        boost::asio::io_context& io = t->GetIoService();
        // Runs on the old thread while it shuts down: its context is stopped then.
        boost::asio::post(io, [&io, &oldStopped, &started]() {
            started = true;
            oldStopped = WaitFor([&io]() { return io.stopped(); });
        });
        ASSERT_TRUE(WaitFor([&started]() { return started.load(); }));
    }
    NetThread::ManualShutdown(true);
    EXPECT_TRUE(oldStopped);
    EXPECT_EQ(0, NetThread::RetiredCount());

    Utils::SafeRef<NetThread> t = NetThread::Instance();
    boost::asio::io_context& io = t->GetIoService();
    EXPECT_FALSE(io.stopped());
    EXPECT_TRUE(RunBlocked(t).Run([&io]() { return !io.stopped() && NetThread::Current()->IsCurrent(); }));
}

TEST(NetThreadTest, HandlersStillQueuedAtShutdownAreDestroyedUnrun)
{
    std::atomic<int> ran{0};
    std::atomic<int> destroyed{0};
    {
        Utils::SafeRef<NetThread> t = NetThread::Instance();
        boost::asio::io_context& io = t->GetIoService();
        // The first handler holds the loop until the shutdown has stopped it.
        boost::asio::post(io, [&io]() { WaitFor([&io]() { return io.stopped(); }); });
        boost::asio::post(io, Sentinel(ran, destroyed));
    }
    const int destroyedBefore = destroyed.load();
    NetThread::ManualShutdown(true);
    EXPECT_EQ(0, ran.load());
    EXPECT_GT(destroyed.load(), destroyedBefore);
}

TEST(NetThreadTest, ShutdownWhileObjectsLiveKeepsServingThemUntilTheLastGoes)
{
    iCore::MsgThread thread("NetRetire");
    UdpUser user;
    Fd collector = UdpLoopback();
    const int port = LocalPort(collector.Get());
    BvNet::UdpSocket* socket = nullptr;
    OnThread(thread, [&]() {
        socket = new BvNet::UdpSocket(thread, Utils::SafeRef<BvNet::IUdpSocketToUser>(&user),
                                      BvNet::HostAddr(BvNet::HostAddr::LoopbackV4, 0));
    });

    NetThread::ManualShutdown(true);  // not fatal: the socket still holds the thread
    EXPECT_EQ(1, NetThread::RetiredCount());

    // The socket goes on working on its thread, while a new one serves new objects.
    OnThread(thread, [&]() { socket->SendData(Bytes("still here"), BvNet::HostAddr("127.0.0.1", port)); });
    EXPECT_EQ("still here", RecvDatagram(collector.Get()));
    EXPECT_TRUE(RunBlocked().Run([]() { return true; }));

    OnThread(thread, [&]() { delete socket; });  // the last reference: the old thread stops
    EXPECT_TRUE(WaitFor([]() { return NetThread::RetiredCount() == 0; }));
}

TEST(NetThreadTest, TheLastReleaseOnAMessageThreadDoesNotWaitForTheOldThread)
{
    iCore::MsgThread thread("NetRelease");
    Utils::SafeRef<NetThread> last = NetThread::Instance();
    NetThread::ManualShutdown(true);
    ASSERT_EQ(1, NetThread::RetiredCount());

    NetThreadHold hold(last);  // the old thread is busy in a handler until released
    OnThread(thread, [&]() { last = nullptr; });  // the last reference goes on the message thread
    EXPECT_EQ(1, NetThread::RetiredCount());       // it did not wait for the busy thread to end
    hold.Release();
    EXPECT_TRUE(WaitFor([]() { return NetThread::RetiredCount() == 0; }));
}

TEST(NetThreadDeathTest, InstanceAfterAFinalShutdownIsFatal)
{
    EXPECT_DEATH(
        {
            NetThread::Instance();
            NetThread::ManualShutdown(false);
            NetThread::Instance();
        },
        "g_service && \"Get NetThread instance after destroy\"");
}

TEST(NetThreadDeathTest, FinalShutdownBeforeAnyThreadLeavesCreationOpen)
{
    // A fresh process: no thread was ever created there.
    EXPECT_EXIT(
        {
            NetThread::ManualShutdown(false);
            const bool ok = RunBlocked().Run([]() { return true; });
            NetThread::ManualShutdown(false);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NetThreadDeathTest, FinalShutdownWhileASocketLivesIsNotFatal)
{
    // The plug-in's order: the network thread is shut down for good, then the log set-up (with a
    // UDP socket) goes.
    EXPECT_EXIT(
        {
            iCore::MsgThread thread("NetFinal");
            UdpUser user;
            BvNet::UdpSocket* socket = nullptr;
            OnThread(thread, [&]() {
                socket = new BvNet::UdpSocket(thread, Utils::SafeRef<BvNet::IUdpSocketToUser>(&user),
                                              BvNet::HostAddr(BvNet::HostAddr::LoopbackV4, 0));
            });
            NetThread::ManualShutdown(false);
            OnThread(thread, [&]() { delete socket; });
            std::_Exit(WaitFor([]() { return NetThread::RetiredCount() == 0; }) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NetThreadDeathTest, ExceptionsLeavingAHandlerAreFatal)
{
    EXPECT_DEATH(RunBlocked().Run([]() { throw std::runtime_error("boom"); }), "Type=St13runtime_error boom");
    EXPECT_DEATH(RunBlocked().Run([]() { throw 5; }), "Unknown exception");
}

namespace
{
    // Holds a network thread inside one handler until opened (or for a minute, so that a stop
    // that waits without limit fails the test instead of hanging it). Made for good: the test
    // deletes it only once the handler has left it.
    struct NetStuckHandler
    {
        Gate gate;
        std::atomic<bool> entered{false};
        std::atomic<bool> left{false};

        static NetStuckHandler& In(const Utils::SafeRef<NetThread>& t)
        {
            auto* const stuck = new NetStuckHandler;
            boost::asio::post(t->GetIoService(), [stuck]() {
                stuck->entered = true;
                (void)stuck->gate.Wait(std::chrono::minutes(1));
                stuck->left = true;
            });
            EXPECT_TRUE(WaitFor([stuck]() { return stuck->entered.load(); }));
            return *stuck;
        }
    };

    constexpr auto c_netStopLimit = std::chrono::milliseconds(100);

    // A stop that lets its stuck thread go: it returned while the handler still ran, and logged it.
    void ExpectNetLetGo(const NetStuckHandler& stuck, const TestSupport::RootLogCapture& log)
    {
        EXPECT_FALSE(stuck.left.load());
        // (Without the node's name: a thread let go by an earlier case keeps its name taken.)
        EXPECT_EQ(1u, log.Count("|Error|Thread 'NetThread/")) << log.All();
        std::smatch limit;
        const std::string all = log.All();
        ASSERT_TRUE(std::regex_search(all, limit, std::regex("did not stop within ([0-9]+) ms: it is let go"))) << all;
        EXPECT_LE(std::stoi(limit[1]), 100);  // the stop limit, or the exit's time left
    }

    struct NetStopCase
    {
        const char* name;
        bool referenced;  // shut down while an object holds it: its last release stops it
    };

    void PrintTo(const NetStopCase& c, std::ostream* os) { *os << c.name; }

    class NetThreadStuckTest : public ::testing::TestWithParam<NetStopCase>
    {
    protected:
        NetThreadStuckTest() { NetThread::SetStopLimit(c_netStopLimit); }
        ~NetThreadStuckTest() override { NetThread::SetStopLimit(std::chrono::seconds(5)); }

        TestSupport::RootLogCapture m_log;
    };

    const NetStopCase c_netStopCases[] = {{"Unused", false}, {"LastReference", true}};
}

// A network thread stuck in a handler: its shutdown (or the helper that stops it when its last
// reference goes) waits for it until the stop limit, then lets it go with an error; a new thread
// serves from then on.
TEST_P(NetThreadStuckTest, TheStopLetsItGoByItsLimit)
{
    Utils::SafeRef<NetThread> last = NetThread::Instance();
    NetStuckHandler& stuck = NetStuckHandler::In(last);
    if (!GetParam().referenced)
        last = nullptr;

    NetThread::ManualShutdown(true);
    last = nullptr;  // a helper stops it
    ASSERT_TRUE(WaitFor([]() { return NetThread::RetiredCount() == 0; }));
    ASSERT_TRUE(WaitFor([this]() { return m_log.Count("did not stop within") != 0; }));

    ExpectNetLetGo(stuck, m_log);
    EXPECT_TRUE(RunBlocked().Run([]() { return NetThread::Current()->IsCurrent(); }));
    stuck.gate.Open();
    ASSERT_TRUE(WaitFor([&stuck]() { return stuck.left.load(); }));
    delete &stuck;  // the handler has left it (its last touch)
}

INSTANTIATE_TEST_SUITE_P(Stops, NetThreadStuckTest, ::testing::ValuesIn(c_netStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The process's exit stops the thread nobody uses within the exit's time left, letting a stuck one go.
TEST(NetThreadDeathTest, TheExitLetsAStuckThreadGoByItsDeadline)
{
    EXPECT_EXIT(
        {
            TestSupport::RootLogCapture log;
            NetStuckHandler& stuck = NetStuckHandler::In(NetThread::Instance());
            NetThread::StopAllAtExit(c_netStopLimit);
            ExpectNetLetGo(stuck, log);
            if (::testing::Test::HasFailure())
                std::fprintf(stderr, "%s\n", log.All().c_str());
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
