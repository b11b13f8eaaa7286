// The TCP transports against plain sockets: listening, one peer at a time, data both ways, the
// close marker (alone it closes, with other bytes it is data), disconnects from each side, a
// failed listen reported after the factory, a client's errors. Below the sockets: the server's
// rule for new peers (non-loopback refused) and the connection fed with chunks the test splits.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <boost/make_shared.hpp>

#include "BvLogV2/Log.h"
#include "BvNet/HostAddr.h"
#include "BvNet/TcpSocket.h"
#include "RuvirIzedizControl/MbcTcpConn.h"
#include "RuvirIzedizControl/MbcTcpTransp.h"
#include "RuvirIzedizControl/ModulePeer.h"
#include "TestSupport/ByteText.h"
#include "TestSupport/CaptureLog.h"
#include "TestSupport/LoopbackSockets.h"
#include "TestSupport/MsgThreadHelpers.h"
#include "TestSupport/WaitHelpers.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"

using namespace RuvirIzedizControl;
using namespace TestSupport;
using BvNet::HostAddr;

namespace
{
    const std::string c_marker = "TcpTranspCmd Disc";

    // The owner of a transport: records what it hears ("State:<text>", "Data:<bytes>"), marking
    // what came from inside one of the test's calls; can drop the transport on its first event.
    class Owner : public iCore::MsgObject, public IMbcTranspEvents
    {
    public:
        explicit Owner(iCore::MsgThread& thread) : iCore::MsgObject(thread) {}

        void OnStateChanged() override
        {
            Add("State:" + Utils::UnicodeToLocaleString(m_transport->GetState().ToString()));
            DropIfAsked();
        }
        void OnRecvData(const Utils::ByteArray& data) override
        {
            Add("Data:" + Text(data));
            DropIfAsked();
        }

        std::vector<std::string> Events() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_events;
        }
        bool WaitEvents(std::size_t n) const { return WaitFor([this, n]() { return Events().size() >= n; }); }
        std::string Received() const
        {
            std::string all;
            for (const std::string& e : Events())
                all += e.rfind("Data:", 0) == 0 ? e.substr(5) : std::string();
            return all;
        }

        std::unique_ptr<IMbcTransp> m_transport;
        bool m_inCall = false;
        bool m_dropOnEvent = false;

    private:
        void Add(const std::string& e)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(m_inCall ? e + " (inside a call)" : e);
        }
        void DropIfAsked()
        {
            if (!m_dropOnEvent)
                return;
            m_dropOnEvent = false;
            PutFunctor([this]() { m_transport.reset(); });
        }

        mutable std::mutex m_mutex;
        std::vector<std::string> m_events;
    };

    class MbcTcpTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            OnThread(m_thread, [this]() { m_owner = std::make_unique<Owner>(m_thread); });
        }
        void TearDown() override
        {
            OnThread(m_thread, [this]() {
                m_owner->m_transport.reset();
                m_owner.reset();
            });
        }

        // Runs fn on the transport's thread as one call of the owner.
        void Call(const std::function<void ()>& fn)
        {
            OnThread(m_thread, [&]() {
                m_owner->m_inCall = true;
                fn();
                m_owner->m_inCall = false;
            });
        }

        // A server transport on 127.0.0.1; returns its port (or -1).
        int Server(int port = 0, std::shared_ptr<const ModulePeer> modulePeer = nullptr)
        {
            m_address = HostAddr("10.9.8.7", 7);
            Call([&]() {
                m_owner->m_transport = CreateTcpServerTransp(m_log.Node(), port, *m_owner, &m_address, modulePeer);
            });
            return m_address.Host() == "127.0.0.1" ? m_address.Port() : -1;
        }

        std::string StateText()
        {
            std::string s;
            OnThread(m_thread, [&]() { s = Utils::UnicodeToLocaleString(m_owner->m_transport->GetState().ToString()); });
            return s;
        }

        CaptureLog m_log;
        iCore::MsgThread m_thread{"MbcTcp"};
        std::unique_ptr<Owner> m_owner;
        HostAddr m_address;
    };

    using Events = std::vector<std::string>;
}

TEST(MbcTcpLoopbackTest, LoopbackPeers)
{
    struct Case { const char* host; bool loopback; };
    const Case cases[] = {
        {"127.0.0.1", true}, {"127.8.9.10", true}, {"::1", true}, {"::ffff:127.0.0.1", true},
        {"192.0.2.2", false}, {"::ffff:10.0.0.1", false}, {"0.0.0.0", false}, {"fd00::2", false},
        {"localhost", false},  // a name is no address
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.loopback, IsLoopbackPeer(HostAddr(c.host, 1))) << c.host;
    EXPECT_EQ(17u, c_TcpTranspCmdDisc.Size());
    EXPECT_EQ(c_marker, Text(c_TcpTranspCmdDisc));
}

TEST(MbcTcpLoopbackTest, TheServerRefusesEveryPeerThatIsNotLoopbackAndServesOneAtATime)
{
    struct Case { const char* host; bool haveConnection; NewPeerAction action; };
    const Case cases[] = {
        {"192.0.2.2", false, NewPeerAction::Refuse}, {"192.0.2.2", true, NewPeerAction::Refuse},
        {"::ffff:10.0.0.1", false, NewPeerAction::Refuse}, {"fd00::2", false, NewPeerAction::Refuse},
        {"127.0.0.1", false, NewPeerAction::Serve}, {"::1", false, NewPeerAction::Serve},
        {"127.0.0.1", true, NewPeerAction::Ignore}, {"::ffff:127.0.0.1", true, NewPeerAction::Ignore},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.action, ActionForNewPeer(HostAddr(c.host, 40000), c.haveConnection))
            << c.host << (c.haveConnection ? " while serving" : "");
}

TEST_F(MbcTcpTest, PortZeroListensOnLoopbackAndReportsTheChosenPort)
{
    const int port = Server();
    EXPECT_GT(port, 0);
    EXPECT_EQ("Disconnected", StateText());
    Flush(m_thread);
    EXPECT_TRUE(m_owner->Events().empty());
}

TEST_F(MbcTcpTest, APortInUseReportsCantListenAfterTheFactoryReturned)
{
    Fd holder = ListenLoopback();
    const int taken = LocalPort(holder.Get());
    EXPECT_EQ(-1, Server(taken));
    EXPECT_EQ("10.9.8.7", m_address.Host());  // left as it was
    EXPECT_EQ(7, m_address.Port());
    ASSERT_TRUE(m_owner->WaitEvents(1));
    Flush(m_thread);
    EXPECT_EQ(Events{"State:FatalError Can't listen: bind: Address already in use"}, m_owner->Events());
    EXPECT_EQ(1u, m_log.Count("Info", "Fatal error: Can't listen: bind: Address already in use"));

    Call([&]() {
        m_owner->m_transport->SendData(Bytes("x"));
        m_owner->m_transport->Disconnect(false);
    });
    Flush(m_thread);
    EXPECT_EQ(1u, m_owner->Events().size());
    EXPECT_EQ(1u, m_log.Count("Warning", "send data is ignored because socket is null"));
}

TEST_F(MbcTcpTest, OnePeerAtATimeWithDataBothWays)
{
    const int port = Server();
    Fd first = ConnectLoopback(port);
    ASSERT_TRUE(m_owner->WaitEvents(1));
    EXPECT_EQ(Events{"State:Connected"}, m_owner->Events());
    EXPECT_EQ(1u, m_log.Count("Info", "incoming connected!"));
    EXPECT_EQ(1u, m_log.Count("Info", "Socket binded"));

    Fd second = ConnectLoopback(port);
    ASSERT_TRUE(second.Valid());
    EXPECT_TRUE(PeerClosed(second.Get()));
    EXPECT_TRUE(WaitFor([&]() { return m_log.Count("Info", "new connection is ignored, already have connected socket") == 1; }));

    ASSERT_TRUE(SendAll(first.Get(), "hello"));
    ASSERT_TRUE(WaitFor([&]() { return m_owner->Received() == "hello"; }));
    Call([&]() { m_owner->m_transport->SendData(Bytes("world")); });
    EXPECT_EQ("world", RecvUpTo(first.Get(), 5));
    EXPECT_EQ("Connected", StateText());
}

// With a module to serve (here: the processes this test process starts), a connection of any other
// process is closed at once with a warning naming its uid and pid, and the server goes on
// waiting: the module's connection that comes after is served.
TEST_F(MbcTcpTest, WithAModuleOnlyItsConnectionIsServedAnyOtherIsNamedAndClosed)
{
    auto modulePeer = std::make_shared<ModulePeer>();
    modulePeer->SetModule(static_cast<int>(::getpid()));
    const int port = Server(0, modulePeer);
    ASSERT_GT(port, 0);

    Fd stranger = ConnectLoopback(port);
    ASSERT_TRUE(stranger.Valid());
    EXPECT_TRUE(PeerClosed(stranger.Get()));
    const std::string refused = "connection from 127.0.0.1:" + std::to_string(LocalPort(stranger.Get())) +
                                " is refused: not the media module (uid " + std::to_string(::geteuid()) + ", pid " +
                                std::to_string(::getpid()) + ")";
    EXPECT_TRUE(WaitFor([&]() { return m_log.Count("Warning", refused) == 1; }));
    EXPECT_TRUE(m_owner->Events().empty());

    // The module: a child of this process that connects and waits until its pipe closes.
    int hold[2];
    ASSERT_EQ(0, ::pipe(hold));
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(hold[1]);
        const Fd module = ConnectLoopback(port);
        char byte = 0;
        const ssize_t n = ::read(hold[0], &byte, 1);
        ::_exit(module.Valid() && n == 0 ? 0 : 1);
    }
    ::close(hold[0]);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(m_owner->WaitEvents(1));
    EXPECT_EQ(Events{"State:Connected"}, m_owner->Events());
    EXPECT_EQ(1u, m_log.Count("Info", "incoming connected!"));
    ::close(hold[1]);
    int status = -1;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_EQ(0, status);
}

TEST_F(MbcTcpTest, TheMarkerAloneClosesAndTheNextPeerIsServed)
{
    const int port = Server();
    {
        Fd peer = ConnectLoopback(port);
        ASSERT_TRUE(m_owner->WaitEvents(1));
        ASSERT_TRUE(SendAll(peer.Get(), c_marker));
        ASSERT_TRUE(m_owner->WaitEvents(2));
        EXPECT_EQ((Events{"State:Connected", "State:Disconnected"}), m_owner->Events());
        EXPECT_TRUE(PeerClosed(peer.Get()));
        EXPECT_EQ(1u, m_log.Count("Info", "On TcpTranspCmd disconnect. Reset socket.."));
    }
    Fd next = ConnectLoopback(port);
    ASSERT_TRUE(m_owner->WaitEvents(3));
    EXPECT_EQ("State:Connected", m_owner->Events().back());
}

// The marker with more bytes behind it in one read is data; so is a start of the marker that waited
// longer than a read takes (it went on as data) and the rest that came after it.
TEST_F(MbcTcpTest, TheMarkerWithMoreBytesOrSplitIsData)
{
    const int port = Server();
    Fd peer = ConnectLoopback(port);
    ASSERT_TRUE(m_owner->WaitEvents(1));

    ASSERT_TRUE(SendAll(peer.Get(), c_marker + "!"));
    ASSERT_TRUE(WaitFor([&]() { return m_owner->Received() == c_marker + "!"; }));
    ASSERT_TRUE(SendAll(peer.Get(), c_marker.substr(0, 9)));
    ASSERT_TRUE(WaitFor([&]() { return m_owner->Received().size() == 18 + 9; }));
    ASSERT_TRUE(SendAll(peer.Get(), c_marker.substr(9)));
    ASSERT_TRUE(WaitFor([&]() { return m_owner->Received() == c_marker + "!" + c_marker; }));
    EXPECT_EQ("Connected", StateText());
}

TEST_F(MbcTcpTest, DisconnectSendsTheMarkerAndWaitsForThePeer)
{
    const int port = Server();
    Fd peer = ConnectLoopback(port);
    ASSERT_TRUE(m_owner->WaitEvents(1));
    Call([&]() { m_owner->m_transport->Disconnect(true); });
    EXPECT_EQ(c_marker, RecvUpTo(peer.Get(), 17));
    EXPECT_EQ(1u, m_log.Count("Warning", "Restart isn`t supported"));
    EXPECT_EQ(1u, m_log.Count("Info", "Send TcpTranspCmd disconnect false"));
    Flush(m_thread);
    EXPECT_EQ("Connected", StateText());
    EXPECT_EQ(1u, m_owner->Events().size());

    peer.Close();  // the peer reacts by closing: the server reports Disconnected, no text
    ASSERT_TRUE(m_owner->WaitEvents(2));
    EXPECT_EQ("State:Disconnected", m_owner->Events().back());
    EXPECT_EQ("Disconnected", StateText());
}

// Sends gather until the thread's current run of messages ends; they reach the peer in order,
// before the close marker, and before the connection closes when the transport goes at once.
TEST_F(MbcTcpTest, SendsOfOneRunArriveInOrderBeforeTheMarkerAndBeforeAClose)
{
    const int port = Server();
    Fd peer = ConnectLoopback(port);
    ASSERT_TRUE(m_owner->WaitEvents(1));

    std::string burst;  // past the gathering limit: part of it is written within the call
    for (int i = 0; burst.size() <= MbcTcpConn::c_gatherLimit + 20000; ++i)
        burst += std::string(16 * 1024, static_cast<char>('a' + i % 26));
    Call([&]() {
        for (std::size_t at = 0; at < burst.size(); at += 16 * 1024)
            m_owner->m_transport->SendData(Bytes(burst.substr(at, 16 * 1024)));
        m_owner->m_transport->SendData(Bytes("tail"));
        m_owner->m_transport->Disconnect(false);
    });
    EXPECT_EQ(burst + "tail" + c_marker, RecvUpTo(peer.Get(), burst.size() + 4 + c_marker.size()));

    Call([&]() {
        m_owner->m_transport->SendData(Bytes("last"));
        m_owner->m_transport.reset();
    });
    EXPECT_EQ("last", RecvUpTo(peer.Get(), 4));
    EXPECT_TRUE(PeerClosed(peer.Get()));
}

TEST_F(MbcTcpTest, ServerWithoutPeerIgnoresDisconnect)
{
    Server();
    Call([&]() { m_owner->m_transport->Disconnect(false); });
    Flush(m_thread);
    EXPECT_TRUE(m_owner->Events().empty());
    EXPECT_EQ("Disconnected", StateText());
}

// The connection transport hears its socket's chunks exactly as the test splits them.
TEST_F(MbcTcpTest, ChunksQueuedBehindTheMarkerAreDropped)
{
    struct Case { std::vector<std::string> chunks; Events events; std::size_t lateWarnings; };
    const Case cases[] = {
        {{c_marker, "late", "later"}, {"State:Connected", "State:Disconnected Disconnected by TcpTranspCmd from remote side"}, 2},
        {{c_marker + "late"}, {"State:Connected", "Data:" + c_marker + "late"}, 0},
        // Split over two reads the marker closes too; what comes behind it is late.
        {{c_marker.substr(0, 5), c_marker.substr(5), c_marker},
         {"State:Connected", "State:Disconnected Disconnected by TcpTranspCmd from remote side"}, 1},
        // Data, then the marker at the end of a read: the data first.
        {{"abc", "def" + c_marker, "late"},
         {"State:Connected", "Data:abc", "Data:def", "State:Disconnected Disconnected by TcpTranspCmd from remote side"}, 1},
    };
    for (const Case& c : cases)
    {
        CaptureLog log;
        std::unique_ptr<Owner> holder;
        OnThread(m_thread, [&]() { holder = std::make_unique<Owner>(m_thread); });
        Owner& owner = *holder;
        MbcTcpConn* conn = nullptr;
        OnThread(m_thread, [&]() {
            auto socket = boost::make_shared<BvNet::TcpSocket>(m_thread, Utils::SafeRef<BvNet::ITcpSocketToUser>());
            auto made = std::make_unique<MbcTcpConn>(boost::make_shared<BvLogV2::Log>(log.Node(), "Conn"), socket, owner, true);
            conn = made.get();
            owner.m_transport = std::move(made);
        });
        Flush(m_thread);  // Connected reported
        OnThread(m_thread, [&]() {  // the chunks one socket delivery after another, nothing between
            for (const std::string& chunk : c.chunks)
                conn->ReceiveData(boost::make_shared<BvNet::SocketData>(BvNet::SocketId(), HostAddr("127.0.0.1", 1), Bytes(chunk)));
        });
        Flush(m_thread);
        EXPECT_EQ(c.events, owner.Events()) << c.chunks.front();
        EXPECT_EQ(c.lateWarnings, log.Count("Warning", "ReceiveData after disconnect")) << c.chunks.front();
        OnThread(m_thread, [&]() {
            owner.m_transport.reset();
            holder.reset();
        });
    }
}

// A read that ends with a start of the marker keeps it back for the next read; when none comes
// while receiving goes on, it goes to the owner as data after all, in order.
TEST_F(MbcTcpTest, AStartOfTheMarkerThatNoReadCompletesGoesOnAsData)
{
    const int port = Server();
    Fd peer = ConnectLoopback(port);
    ASSERT_TRUE(m_owner->WaitEvents(1));
    ASSERT_TRUE(SendAll(peer.Get(), "data" + c_marker.substr(0, 4)));
    ASSERT_TRUE(WaitFor([&]() { return m_owner->Received() == "data" + c_marker.substr(0, 4); })) << m_owner->Received();
    ASSERT_TRUE(SendAll(peer.Get(), "more"));
    ASSERT_TRUE(WaitFor([&]() { return m_owner->Received() == "data" + c_marker.substr(0, 4) + "more"; }));
    EXPECT_EQ("Connected", StateText());
}

TEST_F(MbcTcpTest, AnOwnerDroppingTheTransportOnItsFirstEventHearsNothingMore)
{
    const int port = Server();
    Call([&]() { m_owner->m_dropOnEvent = true; });
    Fd peer = ConnectLoopback(port);
    ASSERT_TRUE(SendAll(peer.Get(), "data"));
    peer.Close();
    ASSERT_TRUE(m_owner->WaitEvents(1));
    ASSERT_TRUE(WaitFor([&]() {
        bool gone = false;
        OnThread(m_thread, [&]() { gone = !m_owner->m_transport; });
        return gone;
    }));
    // Destroying the socket removed its engine from the network thread while the transport's thread
    // waited: what can still come is already queued there.
    Flush(m_thread);
    EXPECT_EQ(1u, m_owner->Events().size());
}

// ---- the client transport ------------------------------------------------------------------------

TEST_F(MbcTcpTest, ClientConnectsCarriesDataAndReportsTheClosedPeerAsSocketError)
{
    Fd listener = ListenLoopback();
    const int port = LocalPort(listener.Get());
    Call([&]() { m_owner->m_transport = CreateTcpClientTransp(m_log.Node(), HostAddr("127.0.0.1", port), *m_owner); });
    EXPECT_EQ(1u, m_log.Count("Info", "Socket created"));
    Fd server = AcceptWithin(listener.Get());
    ASSERT_TRUE(server.Valid());
    ASSERT_TRUE(m_owner->WaitEvents(1));
    EXPECT_EQ(Events{"State:Connected"}, m_owner->Events());
    EXPECT_EQ(1u, m_log.Count("Info", "connected"));

    Call([&]() { m_owner->m_transport->SendData(Bytes("up")); });
    EXPECT_EQ("up", RecvUpTo(server.Get(), 2));
    ASSERT_TRUE(SendAll(server.Get(), "down"));
    ASSERT_TRUE(WaitFor([&]() { return m_owner->Received() == "down"; }));

    server.Close();
    ASSERT_TRUE(m_owner->WaitEvents(3));
    const std::string last = m_owner->Events().back();
    EXPECT_EQ(0u, last.rfind("State:FatalError sock error: ", 0)) << last;
    Call([&]() { m_owner->m_transport->SendData(Bytes("x")); });
    EXPECT_EQ(1u, m_log.Count("Warning", "send data ignored due to state!"));
}

TEST_F(MbcTcpTest, ClientToAClosedPortReportsSocketError)
{
    int port = 0;
    {
        Fd probe = ListenLoopback();
        port = LocalPort(probe.Get());
    }
    Call([&]() { m_owner->m_transport = CreateTcpClientTransp(m_log.Node(), HostAddr("127.0.0.1", port), *m_owner); });
    ASSERT_TRUE(m_owner->WaitEvents(1));
    EXPECT_EQ(0u, m_owner->Events().front().rfind("State:FatalError sock error: ", 0)) << m_owner->Events().front();
}

TEST_F(MbcTcpTest, DisconnectWhileTheClientStillConnectsEndsQuietly)
{
    Fd listener = ListenLoopback();
    Call([&]() {
        m_owner->m_transport =
            CreateTcpClientTransp(m_log.Node(), HostAddr("127.0.0.1", LocalPort(listener.Get())), *m_owner);
        m_owner->m_transport->Disconnect(false);
        EXPECT_EQ(L"Disconnected Disconnected by user", m_owner->m_transport->GetState().ToString());
        m_owner->m_transport->Disconnect(false);  // nothing more to end
    });
    // The dropped socket's engine left the network thread inside Disconnect: only messages already
    // queued on the transport's thread can remain.
    Flush(m_thread);
    EXPECT_TRUE(m_owner->Events().empty());
    EXPECT_EQ("Disconnected Disconnected by user", StateText());
}

TEST_F(MbcTcpTest, TheMarkerFromTheServerDisconnectsTheClient)
{
    Fd listener = ListenLoopback();
    Call([&]() {
        m_owner->m_transport =
            CreateTcpClientTransp(m_log.Node(), HostAddr("127.0.0.1", LocalPort(listener.Get())), *m_owner);
    });
    Fd server = AcceptWithin(listener.Get());
    ASSERT_TRUE(m_owner->WaitEvents(1));
    ASSERT_TRUE(SendAll(server.Get(), c_marker));
    ASSERT_TRUE(m_owner->WaitEvents(2));
    EXPECT_EQ("State:Disconnected Disconnected by TcpTranspCmd from remote side", m_owner->Events().back());
    EXPECT_TRUE(PeerClosed(server.Get()));
}
