// The TCP transports against plain sockets: listening, one peer at a time, data both ways, the
// close marker (alone it closes, with other bytes it is data), disconnects from each side, a
// failed listen reported after the factory, a refused non-loopback peer, a client's errors.
#include <gtest/gtest.h>

#include <ifaddrs.h>

#include <memory>
#include <mutex>

#include "BvNet/HostAddr.h"
#include "BvNet/NetTestHelpers.h"
#include "RuvirIzedizControl/MbcTcpTransp.h"
#include "SessTranspLayer/CaptureLog.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"

using namespace RuvirIzedizControl;
using namespace NetTest;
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
        int Server(int port = 0)
        {
            m_address = HostAddr("10.9.8.7", 7);
            Call([&]() { m_owner->m_transport = CreateTcpServerTransp(m_log.Node(), port, *m_owner, &m_address); });
            return m_address.Host() == "127.0.0.1" ? m_address.Port() : -1;
        }

        std::string StateText()
        {
            std::string s;
            OnThread(m_thread, [&]() { s = Utils::UnicodeToLocaleString(m_owner->m_transport->GetState().ToString()); });
            return s;
        }

        void Settle()
        {
            for (int i = 0; i < 4; ++i)
                Flush(m_thread);
        }

        StlTest::CaptureLog m_log;
        iCore::MsgThread m_thread{"MbcTcp"};
        std::unique_ptr<Owner> m_owner;
        HostAddr m_address;
    };

    using Events = std::vector<std::string>;

    // A local IPv4 address that is not a loopback address, or "" when the machine has none.
    std::string NonLoopbackAddress()
    {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0)
            return "";
        std::string found;
        for (ifaddrs* i = list; i != nullptr && found.empty(); i = i->ifa_next)
        {
            if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
                continue;
            const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            if ((ntohl(a->sin_addr.s_addr) >> 24) == 127)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text));
            found = text;
        }
        ::freeifaddrs(list);
        return found;
    }

    // Connects to 127.0.0.1:port from the given local address.
    Fd ConnectFrom(const std::string& source, int port)
    {
        Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
        sockaddr_in remote = Loopback(port);
        if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
            ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0)
            return Fd();
        return fd;
    }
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

TEST_F(MbcTcpTest, PortZeroListensOnLoopbackAndReportsTheChosenPort)
{
    const int port = Server();
    EXPECT_GT(port, 0);
    EXPECT_EQ("Disconnected", StateText());
    Settle();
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
    Settle();
    EXPECT_EQ(Events{"State:FatalError Can't listen"}, m_owner->Events());
    EXPECT_EQ(1u, m_log.Count("Info", "Fatal error: Can't listen"));

    Call([&]() {
        m_owner->m_transport->SendData(Bytes("x"));
        m_owner->m_transport->Disconnect(false);
    });
    Settle();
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
    Settle();
    EXPECT_EQ("Connected", StateText());
    EXPECT_EQ(1u, m_owner->Events().size());

    peer.Close();  // the peer reacts by closing: the server reports Disconnected, no text
    ASSERT_TRUE(m_owner->WaitEvents(2));
    EXPECT_EQ("State:Disconnected", m_owner->Events().back());
    EXPECT_EQ("Disconnected", StateText());
}

TEST_F(MbcTcpTest, ServerWithoutPeerIgnoresDisconnect)
{
    Server();
    Call([&]() { m_owner->m_transport->Disconnect(false); });
    Settle();
    EXPECT_TRUE(m_owner->Events().empty());
    EXPECT_EQ("Disconnected", StateText());
}

TEST_F(MbcTcpTest, ANonLoopbackPeerIsRefusedAndALoopbackOneServed)
{
    const std::string source = NonLoopbackAddress();
    if (source.empty())
        GTEST_SKIP() << "no non-loopback IPv4 address on this machine";
    const int port = Server();
    Fd outsider = ConnectFrom(source, port);
    ASSERT_TRUE(outsider.Valid());
    EXPECT_TRUE(PeerClosed(outsider.Get()));
    EXPECT_TRUE(WaitFor([&]() { return m_log.CountContaining("is refused: not a loopback address") == 1; }));
    Settle();
    EXPECT_TRUE(m_owner->Events().empty());

    Fd local = ConnectLoopback(port);
    ASSERT_TRUE(m_owner->WaitEvents(1));
    EXPECT_EQ(Events{"State:Connected"}, m_owner->Events());
}

TEST_F(MbcTcpTest, ChunksQueuedBehindTheMarkerAreDropped)
{
    const int port = Server();
    Fd peer = ConnectLoopback(port);
    ASSERT_TRUE(m_owner->WaitEvents(1));
    // Hold the transport's thread so that the marker and what follows queue up behind it; the
    // pauses let the network thread read them as separate chunks.
    Gate gate;
    MsgThreadFn(m_thread, [&gate]() { gate.Wait(); });
    ASSERT_TRUE(SendAll(peer.Get(), c_marker));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(SendAll(peer.Get(), "late"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate.Open();
    Settle();
    if (m_owner->Received().find(c_marker) != std::string::npos)
        GTEST_SKIP() << "the network thread read the marker and the rest as one chunk";
    EXPECT_EQ((Events{"State:Connected", "State:Disconnected"}), m_owner->Events());
    EXPECT_EQ(1u, m_log.Count("Warning", "ReceiveData after disconnect"));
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
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Settle();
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
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Settle();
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
