// The network layer with no descriptor left (RLIMIT_NOFILE at the lowest free number, so every
// socket, epoll, eventfd and timerfd fails with EMFILE): a server that cannot open its listener
// says which step failed and why, raises nothing, and listens once descriptors are free again; a
// network thread whose reactor cannot be made fails its start with ThreadStartError naming the
// thread and the reason, and a later Instance() makes one. Nothing raises anything else.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "BvNet/HostAddr.h"
#include "BvNet/NetThread.h"
#include "BvNet/TcpSocketServer.h"
#include "NetTestHelpers.h"
#include "Platform/ThreadStartError.h"
#include "TestSupport/FreshProcess.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgThread.h"

using BvNet::HostAddr;
using BvNet::TcpSocketServer;
using namespace NetTest;

namespace
{
    // Caps this process's descriptors at the lowest free number (none can be opened) for its
    // life, then lifts the cap to what it was.
    class NoDescriptorLeft
    {
    public:
        NoDescriptorLeft()
        {
            m_placed = ::getrlimit(RLIMIT_NOFILE, &m_before) == 0;
            const int lowest = ::dup(STDERR_FILENO);
            m_placed = m_placed && lowest >= 0;
            if (lowest >= 0)
                ::close(lowest);
            rlimit capped = m_before;
            capped.rlim_cur = static_cast<rlim_t>(lowest);
            m_placed = m_placed && ::setrlimit(RLIMIT_NOFILE, &capped) == 0;
        }
        ~NoDescriptorLeft() { Lift(); }

        bool Placed() const { return m_placed; }
        void Lift()
        {
            if (m_placed)
                ::setrlimit(RLIMIT_NOFILE, &m_before);
            m_placed = false;
        }

    private:
        rlimit m_before{};
        bool m_placed = false;
    };
}

TEST(DescriptorCapTest, ListenerWithoutADescriptorSaysWhyAndListensOnceOneIsFree)
{
    iCore::MsgThread thread("CappedServer");
    ServerUser user;
    std::unique_ptr<TcpSocketServer> server;
    OnThread(thread, [&]() { server.reset(new TcpSocketServer(thread, Utils::SafeRef<BvNet::ITcpServerToUser>(&user))); });

    bool listening = true;
    BvNet::TcpError error;
    HostAddr unbound("127.0.0.1", 1);
    {
        NoDescriptorLeft cap;
        ASSERT_TRUE(cap.Placed());
        OnThread(thread, [&]() {
            listening = server->Listen(HostAddr(HostAddr::LoopbackV4, 0), &error);
            unbound = server->Address();
        });
    }
    EXPECT_FALSE(listening);
    EXPECT_EQ(EMFILE, error.m_code);
    EXPECT_EQ(0u, Utils::WstringToUtf8(error.m_text).rfind("open: ", 0)) << Utils::WstringToUtf8(error.m_text);
    EXPECT_TRUE(unbound.IsEmpty());

    HostAddr bound;
    OnThread(thread, [&]() {
        listening = server->Listen(HostAddr(HostAddr::LoopbackV4, 0), &error);
        bound = server->Address();
    });
    ASSERT_TRUE(listening);
    Fd client = ConnectLoopback(bound.Port());
    EXPECT_TRUE(WaitFor([&]() { return user.Connections() == 1; }));
    OnThread(thread, [&]() {
        server.reset();
        user.DropSockets();
    });
}

TEST(DescriptorCapTest, NetworkThreadWithoutItsReactorFailsItsStartAndALaterOneRuns)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& c) {
        std::string text;
        {
            NoDescriptorLeft cap;
            c.Expect(cap.Placed(), "the cap is placed");
            try
            {
                BvNet::NetThread::Instance();
                c.Expect(false, "Instance() raises under the cap");
            }
            catch (const Platform::ThreadStartError& e)
            {
                text = Utils::WstringToUtf8(e.getTextMessage());
            }
        }
        c.Expect(text.rfind("Can't start thread NetThread/", 0) == 0, "the thread named: " + text);
        c.Expect(text.find("Too many open files") != std::string::npos, "the reason told: " + text);
        const Utils::SafeRef<BvNet::NetThread> later = BvNet::NetThread::Instance();
        c.Expect(later->GetIoServ() != nullptr, "a later one runs");
    });
}
