// TCP client sockets against plain loopback peers: connecting, ordered chunks, the send queue's
// one AllDataSent (sends written at once or continued by the network thread; none for a user that
// turned it off), errors that arrive already disconnected, and reports of an abandoned
// connection that never reach the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <thread>

#include <boost/asio/error.hpp>

#include "BvNet/HostAddr.h"
#include "BvNet/TcpFlowControl.h"
#include "BvNet/TcpSocket.h"
#include "NetTestHelpers.h"
#include "iCore/MsgThread.h"

using BvNet::HostAddr;
using BvNet::TcpSocket;
using namespace NetTest;

namespace
{
    // Gives the peer a small send buffer, so a socket that stops reading stalls it soon, and
    // returns what the kernel may hold on the way besides (its receive-buffer limit).
    std::size_t SlowPeerDown(int peer)
    {
        std::size_t kernelMax = 0;
        std::ifstream rmem("/proc/sys/net/ipv4/tcp_rmem");
        std::size_t low = 0, standard = 0;
        rmem >> low >> standard >> kernelMax;
        const int sendBuffer = 64 * 1024;
        ::setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
        return kernelMax;
    }

    // A client socket on its own message thread, with a recording user.
    class Client
    {
    public:
        explicit Client(const std::string& name = "TcpClient") : m_thread(name)
        {
            OnThread(m_thread, [this]() {
                m_socket.reset(new TcpSocket(m_thread, Utils::SafeRef<BvNet::ITcpSocketToUser>(&user)));
                user.m_socket = m_socket.get();
            });
        }
        ~Client() { Destroy(); }

        void Destroy()
        {
            OnThread(m_thread, [this]() { m_socket.reset(); });
        }

        void Do(const std::function<void (TcpSocket&)>& fn)
        {
            OnThread(m_thread, [this, &fn]() { fn(*m_socket); });
        }

        template<class R>
        R Get(const std::function<R (TcpSocket&)>& fn)
        {
            R result{};
            OnThread(m_thread, [this, &fn, &result]() { result = fn(*m_socket); });
            return result;
        }

        void Connect(int port) { Do([port](TcpSocket& s) { s.ConnectToHost(HostAddr("127.0.0.1", port)); }); }
        void Flush() { NetTest::Flush(m_thread); }
        iCore::MsgThread& Thread() { return m_thread; }

        TcpUser user;

    private:
        iCore::MsgThread m_thread;
        std::unique_ptr<TcpSocket> m_socket;
    };

    // A port nothing listens on (bound once, then closed).
    int ClosedPort()
    {
        Fd fd = ListenLoopback();
        return LocalPort(fd.Get());
    }

    // A connected client and the peer's end of the connection.
    struct Connection
    {
        Connection() : listener(ListenLoopback())
        {
            client.Connect(LocalPort(listener.Get()));
            peer = AcceptWithin(listener.Get());
            connected = peer.Valid() && client.user.WaitEvent("connected");
        }

        Client client;
        Fd listener;
        Fd peer;
        bool connected = false;
    };

    // The peer reads what was sent, in order; the sends gave one AllDataSent, and once the queue
    // has drained a further send (written at once) gives its own.
    void ExpectInOrderWithOneAllDataSent(Connection& c, const std::string& sent)
    {
        EXPECT_TRUE(sent == RecvUpTo(c.peer.Get(), sent.size()));
        ASSERT_TRUE(c.client.user.WaitEvent("sent"));
        c.client.Flush();
        EXPECT_EQ(1u, c.client.user.Count("sent"));

        c.client.Do([](TcpSocket& s) { s.SendData(Bytes("x")); });
        EXPECT_EQ("x", RecvUpTo(c.peer.Get(), 1));
        ASSERT_TRUE(c.client.user.WaitEvent("sent", 2));
        c.client.Flush();
        EXPECT_EQ(2u, c.client.user.Count("sent"));
    }
}

TEST(TcpSocketTest, ConnectGivesOneConnectedWithTheSocketsId)
{
    Connection c;
    ASSERT_TRUE(c.connected);
    const BvNet::SocketId id = c.client.Get<BvNet::SocketId>([](TcpSocket& s) { return s.Id(); });
    EXPECT_EQ(id, c.client.user.ConnectedId());
    EXPECT_TRUE(c.client.Get<bool>([](TcpSocket& s) { return s.IsConnected(); }));

    const HostAddr local = c.client.Get<HostAddr>([](TcpSocket& s) { return s.LocalHostInf(); });
    const HostAddr peer = c.client.Get<HostAddr>([](TcpSocket& s) { return s.PeerHostInf(); });
    EXPECT_EQ("127.0.0.1", local.Host());
    sockaddr_in peerOfPeer{};
    socklen_t len = sizeof(peerOfPeer);
    ::getpeername(c.peer.Get(), reinterpret_cast<sockaddr*>(&peerOfPeer), &len);
    EXPECT_EQ(ntohs(peerOfPeer.sin_port), local.Port());
    EXPECT_EQ("127.0.0.1", peer.Host());
    EXPECT_EQ(LocalPort(c.listener.Get()), peer.Port());
    c.client.Flush();
    EXPECT_EQ((std::vector<std::string>{"connected"}), c.client.user.Events());
}

TEST(TcpSocketTest, BytesSentAtOnceArriveInOrderInChunksOfAtMost4096)
{
    for (const std::size_t size : {std::size_t(10000), std::size_t(200000)})
    {
        SCOPED_TRACE(size);
        Connection c;
        ASSERT_TRUE(c.connected);
        const std::string sent = Pattern(size);
        std::thread writer([&]() { SendAll(c.peer.Get(), sent); });
        const bool all = c.client.user.WaitReceived(sent.size());
        writer.join();
        ASSERT_TRUE(all);
        EXPECT_TRUE(sent == c.client.user.Received());
        const BvNet::SocketId id = c.client.Get<BvNet::SocketId>([](TcpSocket& s) { return s.Id(); });
        std::string kept;
        for (const TcpUser::Chunk& chunk : c.client.user.Chunks())
        {
            EXPECT_GE(chunk.bytes.size(), 1u);
            EXPECT_LE(chunk.bytes.size(), 4096u);
            EXPECT_EQ("127.0.0.1", chunk.host);
            EXPECT_EQ(LocalPort(c.listener.Get()), chunk.port);
            EXPECT_EQ(id, chunk.id);
            kept += Text(chunk.data->m_data);
        }
        EXPECT_GE(c.client.user.Chunks().size(), (size + 4095) / 4096);
        EXPECT_TRUE(sent == kept);  // no buffer handed over was written again
    }
}

// Bytes already queued when the socket reads arrive as the chunks that reads of 4096 bytes each
// would have returned, whatever the socket's reads are: a close marker behind whole chunks is a
// chunk of its own, one behind a few bytes is glued to them, and a few bytes after a stream are
// a small chunk with a small buffer.
TEST(TcpSocketTest, BytesAlreadyQueuedArriveAsReadsOf4096BytesWouldGiveThem)
{
    const std::string marker = "TcpTranspCmd Disc";
    const struct
    {
        std::string bytes;
        std::vector<std::size_t> chunks;
    } cases[] = {
        {Pattern(10000), {4096, 4096, 1808}},
        {Pattern(8192, 1) + marker, {4096, 4096, marker.size()}},
        {Pattern(100, 2) + marker, {100 + marker.size()}},
        // Within what any kernel's receive queue takes while the socket does not read.
        {Pattern(60000, 3), {4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 2656}},
        {"small", {5}},
    };
    Connection c;
    ASSERT_TRUE(c.connected);
    std::size_t seen = 0;
    std::string sent;
    for (const auto& burst : cases)
    {
        SCOPED_TRACE(burst.bytes.size());
        {
            // Everything is in the socket's receive queue before it reads again.
            NetThreadHold hold;
            ASSERT_TRUE(SendAll(c.peer.Get(), burst.bytes));
            ASSERT_TRUE(WaitTakenByPeer(c.peer.Get()));
        }
        sent += burst.bytes;
        ASSERT_TRUE(c.client.user.WaitReceived(sent.size()));
        const std::vector<TcpUser::Chunk> chunks = c.client.user.Chunks();
        std::vector<std::size_t> sizes;
        for (std::size_t i = seen; i < chunks.size(); ++i)
        {
            sizes.push_back(chunks[i].bytes.size());
            EXPECT_LE(chunks[i].data->m_data.Capacity(), 4096u);
        }
        EXPECT_EQ(burst.chunks, sizes);
        seen = chunks.size();
    }
    EXPECT_TRUE(sent == c.client.user.Received());
}

TEST(TcpSocketTest, ThreeQuickSendsLeaveInOrderWithOneAllDataSent)
{
    Connection c;
    ASSERT_TRUE(c.connected);
    const std::string a = Pattern(100000, 1), b = Pattern(100000, 2), d = Pattern(100000, 3);
    {
        // The second and third arrive at the network thread while the first write is in flight.
        NetThreadHold hold;
        c.client.Do([&](TcpSocket& s) {
            s.SendData(Bytes(a));
            s.SendData(Bytes(b));
            s.SendData(Bytes(d));
        });
    }
    ExpectInOrderWithOneAllDataSent(c, a + b + d);
}

TEST(TcpSocketTest, SendsBeyondWhatTheSocketTakesAtOnceKeepTheirOrderAndGiveOneAllDataSent)
{
    Connection c;
    ASSERT_TRUE(c.connected);
    // A small receive buffer, and the peer reads only after the last send. The first send is
    // larger than the kernel can hold on the way (the sender's buffer limit and a margin for the
    // receiver's), so it cannot all be written while the peer does not read, whatever the
    // scheduler does: the later sends continue on the network thread behind it.
    const int small = 64 * 1024;
    ASSERT_EQ(0, ::setsockopt(c.peer.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)));
    std::size_t sendMax = 0;
    {
        std::ifstream wmem("/proc/sys/net/ipv4/tcp_wmem");
        std::size_t low = 0, standard = 0;
        wmem >> low >> standard >> sendMax;
    }
    const std::size_t first = sendMax + (2u << 20);
    const std::size_t block = 1024 * 1024;
    const std::string all = Pattern(first + 7 * block);
    c.client.Do([&](TcpSocket& s) {
        s.SendData(Bytes(all.substr(0, first)));
        for (std::size_t at = first; at < all.size(); at += block)
            s.SendData(Bytes(all.substr(at, block)));
    });
    ExpectInOrderWithOneAllDataSent(c, all);
}

TEST(TcpSocketTest, ASendQueueBeyondItsLimitEndsTheConnectionWithAnError)
{
    Connection c;  // the peer never reads
    ASSERT_TRUE(c.connected);
    const std::string block = Pattern(512 * 1024);
    c.client.Do([&](TcpSocket& s) {
        s.SetSendLimit(1024 * 1024);
        for (int i = 0; i < 64; ++i)
            s.SendData(Bytes(block));
    });
    ASSERT_TRUE(c.client.user.WaitEvent("error"));
    const std::vector<BvNet::SocketError> errors = c.client.user.Errors();
    EXPECT_EQ(L"Send queue limit exceeded", errors.front().m_text);
    EXPECT_FALSE(c.client.Get<bool>([](TcpSocket& s) { return s.IsConnected(); }));
    EXPECT_EQ(std::size_t(64) << 20, BvNet::TcpFlowControl::c_defaultSendLimit);
}

TEST(TcpSocketTest, ReadingPausesWhileTheUsersThreadIsBusyAndLosesNothing)
{
    Connection c;
    ASSERT_TRUE(c.connected);
    // What the kernel may hold on the way besides the chunks waiting for the user's thread.
    const std::size_t kernelMax = SlowPeerDown(c.peer.Get());
    const std::size_t bound = BvNet::TcpFlowControl::c_receiveWindow + kernelMax + (1u << 20);

    // The user's thread is busy: nothing it is sent is taken.
    Gate busy, release;
    std::thread blocker([&]() {
        OnThread(c.client.Thread(), [&]() {
            busy.Open();
            release.Wait();
        });
    });
    ASSERT_TRUE(busy.Wait());
    const std::string sent = Pattern(bound + (4u << 20));
    const std::size_t written = SendUntilStalled(c.peer.Get(), sent);
    EXPECT_LT(written, bound);  // the peer was slowed down: the socket stopped reading

    // A few MiB more once the thread is free: how much the stall needed depends on the kernel's
    // limits, and sending all of it again would make the test as slow as those limits are large.
    release.Open();
    blocker.join();
    const std::string expected = sent.substr(0, std::min(sent.size(), written + (4u << 20)));
    const std::string rest = expected.substr(written);
    std::thread writer([&]() { SendAll(c.peer.Get(), rest); });
    const bool all = c.client.user.WaitReceived(expected.size());
    writer.join();
    ASSERT_TRUE(all);
    EXPECT_TRUE(c.client.user.Received() == expected);  // in order, nothing lost
}

// The user holds received data from inside a delivery: no further chunk reaches it, reading stops
// (the peer is slowed down), and a close behind the held chunks waits too; the release delivers
// everything in order, the close last.
TEST(TcpSocketTest, HeldReceivingStopsDeliveryAndReadingAndLosesNothing)
{
    Connection c;
    ASSERT_TRUE(c.connected);
    TcpUser& user = c.client.user;
    user.m_onData = [&user]() {
        if (user.Count("data") == 1)
            user.m_socket->HoldReceive(true);
    };
    const std::size_t kernelMax = SlowPeerDown(c.peer.Get());
    const std::size_t bound = BvNet::TcpFlowControl::c_receiveWindow + kernelMax + (1u << 20);

    const std::string sent = Pattern(bound + (4u << 20));
    {
        // The first chunks arrive as one burst: the hold stops the delivery inside it.
        NetThreadHold hold;
        ASSERT_TRUE(SendAll(c.peer.Get(), sent.substr(0, 60000)));
        ASSERT_TRUE(WaitTakenByPeer(c.peer.Get()));
    }
    ASSERT_TRUE(user.WaitEvent("data"));
    const std::size_t written = 60000 + SendUntilStalled(c.peer.Get(), sent.substr(60000));
    EXPECT_LT(written, bound);  // the socket stopped reading
    ::shutdown(c.peer.Get(), SHUT_WR);
    c.client.Flush();
    EXPECT_EQ((std::vector<std::string>{"connected", "data"}), user.Events());
    EXPECT_TRUE(c.client.Get<bool>([](TcpSocket& s) { return s.ReceiveHeld(); }));

    user.m_onData = nullptr;
    c.client.Do([](TcpSocket& s) { s.HoldReceive(false); });
    ASSERT_TRUE(user.WaitReceived(written));  // tens of MiB: waited for while they keep coming
    ASSERT_TRUE(user.WaitEvent("error"));
    EXPECT_TRUE(user.Received() == sent.substr(0, written));  // in order, nothing lost
    const std::vector<std::string> events = user.Events();
    EXPECT_EQ("error", events.back());
    EXPECT_EQ(1u, user.Count("error"));
}

// A socket whose reading stopped (its user holds received data) is destroyed, and one is
// disconnected: the paused reading's resume goes with the engine, on the network thread.
TEST(TcpSocketTest, ASocketWhoseReadingStoppedGoesQuietly)
{
    for (const bool destroy : {true, false})
    {
        SCOPED_TRACE(destroy ? "destroyed" : "disconnected");
        Connection c;
        ASSERT_TRUE(c.connected);
        c.client.Do([](TcpSocket& s) { s.HoldReceive(true); });
        const std::size_t kernelMax = SlowPeerDown(c.peer.Get());
        const std::string sent = Pattern(BvNet::TcpFlowControl::c_receiveWindow + kernelMax + (2u << 20));
        const std::size_t written = SendUntilStalled(c.peer.Get(), sent);
        EXPECT_LT(written, sent.size());  // reading stopped
        c.client.Flush();
        EXPECT_EQ((std::vector<std::string>{"connected"}), c.client.user.Events());
        if (destroy)
            c.client.Destroy();
        else
            c.client.Do([](TcpSocket& s) { s.Disconnect(); });
        EXPECT_TRUE(PeerClosed(c.peer.Get()));
    }
}

TEST(TcpSocketTest, RefusedConnectGivesOneErrorWithTheSocketAlreadyDisconnected)
{
    Client client;
    client.Connect(ClosedPort());
    ASSERT_TRUE(client.user.WaitEvent("error"));
    client.Flush();
    EXPECT_EQ((std::vector<std::string>{"error"}), client.user.Events());
    const BvNet::SocketError error = client.user.Errors().at(0);
    EXPECT_EQ(ECONNREFUSED, error.m_code);
    EXPECT_FALSE(error.m_text.empty());
    EXPECT_EQ((std::vector<bool>{false}), client.user.ConnectedAtError());

    // A fresh engine: the socket connects again at once.
    Fd listener = ListenLoopback();
    client.Connect(LocalPort(listener.Get()));
    EXPECT_TRUE(client.user.WaitEvent("connected"));
}

TEST(TcpSocketTest, PeerCloseGivesOneEndOfFileError)
{
    Connection c;
    ASSERT_TRUE(c.connected);
    ASSERT_TRUE(SendAll(c.peer.Get(), "last words"));
    c.peer.Close();
    ASSERT_TRUE(c.client.user.WaitEvent("error"));
    c.client.Flush();
    EXPECT_EQ("last words", c.client.user.Received());
    EXPECT_EQ(1u, c.client.user.Count("error"));
    EXPECT_EQ(static_cast<int>(boost::asio::error::eof), c.client.user.Errors().at(0).m_code);
    EXPECT_EQ((std::vector<bool>{false}), c.client.user.ConnectedAtError());
}

TEST(TcpSocketTest, ConnectWhileConnectingAbandonsTheFirstAttempt)
{
    Fd first = ListenLoopback();
    Fd second = ListenLoopback();
    Client client;
    client.Do([&](TcpSocket& s) {
        s.ConnectToHost(HostAddr("127.0.0.1", LocalPort(first.Get())));
        s.ConnectToHost(HostAddr("127.0.0.1", LocalPort(second.Get())));
    });
    Fd peer = AcceptWithin(second.Get());
    ASSERT_TRUE(peer.Valid());
    ASSERT_TRUE(client.user.WaitEvent("connected"));
    ASSERT_TRUE(SendAll(peer.Get(), "second"));
    ASSERT_TRUE(client.user.WaitReceived(6));
    client.Flush();
    EXPECT_EQ((std::vector<std::string>{"connected", "data"}), client.user.Events());
    EXPECT_EQ("second", client.user.Received());
}

TEST(TcpSocketTest, DisconnectDropsDataThatArrivedBeforeItsMessageRan)
{
    Connection c;
    ASSERT_TRUE(c.connected);
    iCore::MsgThread& thread = c.client.Thread();
    bool queued = false;
    c.client.Do([&](TcpSocket& s) {
        SendAll(c.peer.Get(), "late");
        queued = WaitFor([&thread]() { return thread.IncomingCount() > 0; });
        s.Disconnect();
        s.Disconnect();  // nothing more
    });
    EXPECT_TRUE(queued);
    c.client.Flush();
    EXPECT_EQ((std::vector<std::string>{"connected"}), c.client.user.Events());
    EXPECT_FALSE(c.client.Get<bool>([](TcpSocket& s) { return s.IsConnected(); }));
    EXPECT_TRUE(PeerClosed(c.peer.Get()));
}

TEST(TcpSocketTest, DisconnectInsideAChunkDropsTheChunksThatFollow)
{
    // The first chunk ends a read; the third is inside one that brought several.
    for (const std::size_t last : {std::size_t(1), std::size_t(3)})
    {
        SCOPED_TRACE(last);
        Connection c;
        ASSERT_TRUE(c.connected);
        TcpUser& user = c.client.user;
        user.m_onData = [&user, last]() {
            if (user.m_socket->IsConnected() && user.Count("data") == last)
                user.m_socket->Disconnect();
        };
        {
            // The chunks gather while the network thread is held, and arrive as one burst.
            NetThreadHold hold;
            ASSERT_TRUE(SendAll(c.peer.Get(), Pattern(60000)));  // fits the socket buffers
            ASSERT_TRUE(WaitTakenByPeer(c.peer.Get()));
        }
        ASSERT_TRUE(user.WaitEvent("data", last));
        EXPECT_TRUE(PeerClosed(c.peer.Get()));
        c.client.Flush();
        std::vector<std::string> expected{"connected"};
        expected.resize(1 + last, "data");
        EXPECT_EQ(expected, user.Events());
    }
}

TEST(TcpSocketTest, AllDataSentAfterLeavingTheConnectionIsNotDelivered)
{
    Connection c;
    ASSERT_TRUE(c.connected);
    iCore::MsgThread& thread = c.client.Thread();
    c.client.Do([&](TcpSocket& s) {
        s.SendData(Bytes("x"));
        // The report is queued: here, as the socket took the send at once, or by the network thread.
        WaitFor([&thread]() { return thread.QuickCount() > 0 || thread.IncomingCount() > 0; });
        s.Disconnect();
    });
    c.client.Flush();
    EXPECT_EQ(0u, c.client.user.Count("sent"));
}

TEST(TcpSocketTest, DestroyingAConnectedSocketClosesItSilently)
{
    Connection c;
    ASSERT_TRUE(c.connected);
    c.client.Destroy();
    EXPECT_TRUE(PeerClosed(c.peer.Get()));
    EXPECT_EQ((std::vector<std::string>{"connected"}), c.client.user.Events());
}

TEST(TcpSocketTest, NamesAreResolvedBeforeConnecting)
{
    Fd listener = ListenLoopback();
    Client client;
    client.Do([&](TcpSocket& s) { s.ConnectToHost(HostAddr("localhost", LocalPort(listener.Get()))); });
    Fd peer = AcceptWithin(listener.Get());
    ASSERT_TRUE(client.user.WaitEvent("connected"));
    EXPECT_EQ("127.0.0.1", client.Get<HostAddr>([](TcpSocket& s) { return s.PeerHostInf(); }).Host());

    // A service the system does not know: one error from the resolver, no connect attempt.
    Client other("TcpClient2");
    other.Do([](TcpSocket& s) { s.ConnectToHost(HostAddr("nosuchservice-bvnet://localhost", 0)); });
    ASSERT_TRUE(other.user.WaitEvent("error"));
    other.Flush();
    EXPECT_EQ((std::vector<std::string>{"error"}), other.user.Events());
    EXPECT_NE(0, other.user.Errors().at(0).m_code);
}

TEST(TcpSocketDeathTest, WrongStateIsFatal)
{
    EXPECT_DEATH(
        {
            Client client;
            client.Do([](TcpSocket& s) { s.SendData(Bytes("x")); });
        },
        "Wrong state. Expected stConn Current stDisc");
    EXPECT_DEATH(
        {
            Fd listener = ListenLoopback();
            Client client;
            client.Do([&](TcpSocket& s) {
                s.ConnectToHost(HostAddr("127.0.0.1", LocalPort(listener.Get())));
                s.LocalHostInf();
            });
        },
        "Wrong state. Expected stConn Current stGoesConn");
    EXPECT_DEATH(
        {
            Connection c;
            c.client.Connect(LocalPort(c.listener.Get()));
        },
        "Wrong state. Expected stDisc Current stConn");
    EXPECT_DEATH(
        {
            Client client;
            client.Do([](TcpSocket& s) { s.ConnectToHost(HostAddr()); });
            WaitFor([]() { return false; }, std::chrono::milliseconds(2000));
        },
        "!addr.IsEmpty\\(\\)");
}

// A user that turned AllDataSent off gets none, for sends written at once or continued by the
// network thread; a user that left it on gets one for each drained burst.
TEST(TcpSocketTest, AllDataSentReachesOnlyUsersThatWantIt)
{
    for (const bool wanted : {true, false})
    {
        SCOPED_TRACE(wanted ? "wanted" : "turned off");
        Connection c;
        ASSERT_TRUE(c.connected);
        c.client.Do([wanted](TcpSocket& s) { s.SetReportAllDataSent(wanted); });
        const std::size_t expected = wanted ? 1 : 0;

        // Written at once.
        c.client.Do([](TcpSocket& s) { s.SendData(Bytes("x")); });
        EXPECT_EQ("x", RecvUpTo(c.peer.Get(), 1));
        if (wanted)
        {
            ASSERT_TRUE(c.client.user.WaitEvent("sent"));
        }
        c.client.Flush();
        EXPECT_EQ(expected, c.client.user.Count("sent"));

        // More than the peer's small receive buffer takes at once: continued by the network
        // thread, whose drain report would come before the peer's answer read after it.
        const int small = 64 * 1024;
        ASSERT_EQ(0, ::setsockopt(c.peer.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)));
        const std::string big = Pattern(4 * 1024 * 1024);
        c.client.Do([&big](TcpSocket& s) { s.SendData(Bytes(big)); });
        EXPECT_TRUE(big == RecvUpTo(c.peer.Get(), big.size()));
        if (wanted)
        {
            ASSERT_TRUE(c.client.user.WaitEvent("sent", 2));
        }
        ASSERT_TRUE(SendAll(c.peer.Get(), "y"));
        ASSERT_TRUE(c.client.user.WaitReceived(1));
        c.client.Flush();
        EXPECT_EQ(2 * expected, c.client.user.Count("sent"));
    }
}
