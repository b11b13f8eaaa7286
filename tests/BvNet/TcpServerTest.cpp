// The TCP server on 127.0.0.1: the port it reports, connections handed over as connected sockets,
// a server that keeps accepting through bursts and dropped connections, peers that reset before
// they are accepted, and a destruction that reports nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "BvNet/HostAddr.h"
#include "BvNet/TcpSocket.h"
#include "BvNet/TcpSocketServer.h"
#include "NetTestHelpers.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgThread.h"

using BvNet::HostAddr;
using BvNet::TcpSocket;
using BvNet::TcpSocketServer;
using namespace NetTest;

namespace
{
    class Server
    {
    public:
        explicit Server(const std::string& name = "TcpServer") : serverUser(&user), m_thread(name)
        {
            OnThread(m_thread, [this]() {
                m_server.reset(new TcpSocketServer(m_thread, Utils::SafeRef<BvNet::ITcpServerToUser>(&serverUser)));
            });
        }
        ~Server() { Destroy(); }

        bool Listen(const HostAddr& addr)
        {
            bool ok = false;
            OnThread(m_thread, [this, &addr, &ok]() { ok = m_server->Listen(addr); });
            return ok;
        }

        HostAddr Address()
        {
            HostAddr addr;
            OnThread(m_thread, [this, &addr]() { addr = m_server->Address(); });
            return addr;
        }

        void Destroy()
        {
            OnThread(m_thread, [this]() {
                m_server.reset();
                serverUser.DropSockets();
            });
        }

        void Do(const std::function<void ()>& fn) { OnThread(m_thread, fn); }
        void Flush() { NetTest::Flush(m_thread); }
        iCore::MsgThread& Thread() { return m_thread; }
        TcpSocketServer& Get() { return *m_server; }

        TcpUser user;  // the user of every adopted socket
        ServerUser serverUser;

    private:
        iCore::MsgThread m_thread;
        std::unique_ptr<TcpSocketServer> m_server;
    };

    int Listening(Server& s)
    {
        if (!s.Listen(HostAddr(HostAddr::LoopbackV4, 0)))
            return -1;
        return s.Address().Port();
    }
}

TEST(TcpServerTest, PortZeroReportsTheChosenPortAndHandsOverConnectedSockets)
{
    Server s;
    const int port = Listening(s);
    ASSERT_GT(port, 0);
    EXPECT_EQ("127.0.0.1", s.Address().Host());

    Fd client = ConnectLoopback(port);
    ASSERT_TRUE(client.Valid());
    ASSERT_TRUE(WaitFor([&s]() { return s.serverUser.Connections() == 1; }));
    EXPECT_EQ((std::vector<bool>{true}), s.serverUser.ConnectedAtArrival());

    HostAddr local, peer;
    s.Do([&]() {
        local = s.serverUser.Socket(0)->LocalHostInf();
        peer = s.serverUser.Socket(0)->PeerHostInf();
    });
    EXPECT_EQ(port, local.Port());
    EXPECT_EQ("127.0.0.1", peer.Host());
    EXPECT_EQ(LocalPort(client.Get()), peer.Port());

    // The accepted socket reads from the start and writes.
    ASSERT_TRUE(SendAll(client.Get(), "ping"));
    ASSERT_TRUE(s.user.WaitReceived(4));
    EXPECT_EQ(LocalPort(client.Get()), s.user.Chunks().at(0).port);
    s.Do([&]() { s.serverUser.Socket(0)->SendData(Bytes("pong")); });
    EXPECT_EQ("pong", RecvUpTo(client.Get(), 4));
    s.Flush();
    EXPECT_EQ(0u, s.user.Count("connected"));  // an accepted socket never reports Connected
}

TEST(TcpServerTest, ListenOnAPortAnotherSocketHoldsReturnsFalse)
{
    Fd holder = ListenLoopback();
    Server s;
    EXPECT_FALSE(s.Listen(HostAddr("127.0.0.1", LocalPort(holder.Get()))));
    s.Flush();
    EXPECT_EQ(0, s.serverUser.Connections());
    EXPECT_TRUE(s.serverUser.Errors().empty());

    // A second Listen starts over.
    EXPECT_GT(Listening(s), 0);
}

TEST(TcpServerTest, ABurstOfConnectionsDoesNotExhaustTheServer)
{
    Server s;
    const int port = Listening(s);
    ASSERT_GT(port, 0);
    std::vector<Fd> clients;
    for (int i = 0; i < 60; ++i)
        clients.push_back(ConnectLoopback(port));
    ASSERT_TRUE(WaitFor([&s]() { return s.serverUser.Connections() == 60; }));

    Fd last = ConnectLoopback(port);
    ASSERT_TRUE(SendAll(last.Get(), "61st"));
    EXPECT_TRUE(s.user.WaitReceived(4));
    EXPECT_TRUE(s.serverUser.Errors().empty());
}

TEST(TcpServerTest, ADroppedSocketClosesItsConnectionAndTheServerGoesOn)
{
    Server s;
    const int port = Listening(s);
    s.serverUser.m_drop = true;
    Fd dropped = ConnectLoopback(port);
    EXPECT_TRUE(PeerClosed(dropped.Get()));

    s.serverUser.m_drop = false;
    Fd kept = ConnectLoopback(port);
    ASSERT_TRUE(SendAll(kept.Get(), "kept"));
    EXPECT_TRUE(s.user.WaitReceived(4));
    EXPECT_EQ(2, s.serverUser.Connections());
}

TEST(TcpServerTest, APeerThatResetsBeforeItIsAcceptedDoesNotStopTheRealOne)
{
    Server s;
    const int port = Listening(s);
    {
        // The connection waits in the backlog while the network thread is held, and is reset
        // there (on the loopback device the reset is delivered within the close): by the time it
        // is accepted its peer is gone.
        NetThreadHold hold;
        Fd gone = ConnectLoopback(port);
        ASSERT_TRUE(gone.Valid());
        gone.Reset();
    }
    Fd real = ConnectLoopback(port);
    ASSERT_TRUE(SendAll(real.Get(), "real"));
    ASSERT_TRUE(WaitFor([&s]() { return s.user.Received().find("real") != std::string::npos; }));
    EXPECT_TRUE(s.serverUser.Errors().empty());
    // The reset one was either dropped at the accept, and the user told why, or handed over and
    // then reported broken.
    s.Flush();
    EXPECT_EQ(static_cast<std::size_t>(s.serverUser.Connections() - 1), s.user.Count("error"));
    const std::vector<BvNet::TcpError> dropped = s.serverUser.Dropped();
    EXPECT_EQ(1u, dropped.size() + static_cast<std::size_t>(s.serverUser.Connections() - 1));
    for (const BvNet::TcpError& e : dropped)
        EXPECT_EQ(ENOTCONN, e.m_code) << Utils::UnicodeToLocaleString(e.m_text);
}

TEST(TcpServerTest, DestroyingAListeningServerReportsNothingAndClosesPendingConnections)
{
    Server s;
    const int port = Listening(s);
    std::vector<Fd> clients;
    bool queued = false;
    s.Do([&]() {
        for (int i = 0; i < 3; ++i)
            clients.push_back(ConnectLoopback(port));
        // Accepted on the network thread, their hand-over messages wait behind this one.
        queued = WaitFor([&s]() { return s.Thread().IncomingCount() >= 3; });
        s.Destroy();
    });
    EXPECT_TRUE(queued);
    s.Flush();
    EXPECT_EQ(0, s.serverUser.Connections());
    EXPECT_TRUE(s.serverUser.Errors().empty());
    for (Fd& c : clients)
        EXPECT_TRUE(PeerClosed(c.Get()));
}

TEST(TcpServerDeathTest, NonLiteralOrEmptyLocalAddressesAreFatal)
{
    EXPECT_DEATH(
        {
            Server s;
            s.Listen(HostAddr("localhost", 0));
        },
        "Wrong local address");
    EXPECT_DEATH(
        {
            Server s;
            s.Listen(HostAddr());
        },
        "!addr.IsEmpty\\(\\)");
}

namespace
{
    // Keeps the sockets it receives without ever setting their user.
    class Keeper : public BvNet::ITcpServerToUser, public Utils::SafeRefServer
    {
    public:
        void NewConnection(boost::shared_ptr<TcpSocket> socket) override { m_kept.push_back(socket); }
        void ServerError(BvNet::TcpError) override {}

    private:
        std::vector<boost::shared_ptr<TcpSocket>> m_kept;
    };

    void AcceptWithoutUser()
    {
        iCore::MsgThread thread("NoUser");
        Keeper keeper;
        std::unique_ptr<TcpSocketServer> server;
        HostAddr addr;
        OnThread(thread, [&]() {
            server.reset(new TcpSocketServer(thread, Utils::SafeRef<BvNet::ITcpServerToUser>(&keeper)));
            server->Listen(HostAddr(HostAddr::LoopbackV4, 0));
            addr = server->Address();
        });
        Fd client = ConnectLoopback(addr.Port());
        SendAll(client.Get(), "x");
        WaitFor([]() { return false; }, std::chrono::milliseconds(3000));
    }
}

TEST(TcpServerDeathTest, AnAcceptedSocketWithoutAUserIsFatalAtItsFirstEvent)
{
    EXPECT_DEATH(AcceptWithoutUser(), "m_pObserver != 0");
}
