// A client and a server talking to each other over a memory channel, as the plug-in and the
// remote side do: handshake, data both ways, keep-alive over time, disconnects from either side,
// a lost link.
#include <gtest/gtest.h>

#include "SessTranspLayer/MemoryChannel.h"
#include "SessTranspLayer/StlConnection.h"
#include "StlTestHelpers.h"
#include "iCore/iCoreTestHelpers.h"

using namespace SessTranspLayer;
using namespace StlTest;

namespace
{
    using Events = std::vector<std::string>;

    class StlPairTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            StlConnectionParam srv;
            srv.role = StlConnectionParam::RoleServer;
            Run([&]() {
                m_channel = std::make_unique<MemoryChannel>();
                m_server = std::make_unique<StlConnection>(srv, m_log.Node(), m_srvOwner, m_channel->B());
                m_client = std::make_unique<StlConnection>(StlConnectionParam(), m_log.Node(), m_cliOwner, m_channel->A());
            });
            Settle();
        }

        void TearDown() override
        {
            Run([&]() {
                m_channel.reset();
                m_client.reset();
                m_server.reset();
            });
        }

        void Run(const std::function<void ()>& fn) { iCoreTest::OnThread(m_thread, fn); }

        void Settle()
        {
            for (int i = 0; i < 10; ++i)
                iCoreTest::Flush(m_thread);
        }

        void Advance(std::uint32_t ms)
        {
            m_tick.Advance(ms);
            ASSERT_TRUE(iCoreTest::TimerPass(m_thread));
            Settle();
        }

        bool BothConnected()
        {
            bool up = false;
            Run([&]() { up = m_client->IsConnected() && m_server->IsConnected(); });
            return up;
        }

        iCoreTest::FakeTick m_tick{500000};
        CaptureLog m_log;
        RecordingOwner m_cliOwner;
        RecordingOwner m_srvOwner;
        iCore::MsgThread m_thread{"StlPair"};
        std::unique_ptr<MemoryChannel> m_channel;
        std::unique_ptr<StlConnection> m_server;
        std::unique_ptr<StlConnection> m_client;
    };
}

TEST_F(StlPairTest, HandshakeAndDataBothWaysWithTheOwnSourceIds)
{
    EXPECT_TRUE(BothConnected());
    EXPECT_EQ(Events{"Connected"}, m_cliOwner.Events());
    EXPECT_EQ(Events{"Connected"}, m_srvOwner.Events());

    Utils::ByteArray big(5000, 0, 0);
    for (std::size_t i = 0; i < big.Size(); ++i)
        big.GetDataForWrite()[i] = static_cast<Platform::byte>(i * 7);
    Run([&]() {
        m_client->Send(big);
        m_client->Send(Filled(1, 1));
        m_server->Send(Filled(1568, 2));
    });
    Settle();
    ASSERT_EQ(2u, m_srvOwner.Data().size());
    EXPECT_EQ(Hex(big), Hex(m_srvOwner.Data()[0]));
    EXPECT_EQ(Hex(Filled(1, 1)), Hex(m_srvOwner.Data()[1]));
    ASSERT_EQ(1u, m_cliOwner.Data().size());
    EXPECT_EQ(Hex(Filled(1568, 2)), Hex(m_cliOwner.Data()[0]));

    Run([&]() {
        EXPECT_EQ(m_client->GetSrcId(), m_cliOwner.LastId());
        EXPECT_EQ(m_server->GetSrcId(), m_srvOwner.LastId());
        EXPECT_NE(m_client->GetSrcId(), m_server->GetSrcId());
        // 5032 bytes cut into 1600, 1600, 1600, 232; the others in one piece each.
        EXPECT_EQ(4u + 1u + 1u, m_channel->A().SentPieces());
    });
}

TEST_F(StlPairTest, KeepAliveHoldsTheSessionForAnHourOfPings)
{
    for (int i = 0; i < 300; ++i)
        Advance(12000);
    EXPECT_TRUE(BothConnected());
    EXPECT_EQ(Events{"Connected"}, m_cliOwner.Events());
    EXPECT_EQ(Events{"Connected"}, m_srvOwner.Events());
    StlStats stats(0);
    Run([&]() { stats = m_server->GetStats(); });
    EXPECT_EQ(301u, stats.m_recv.Count());  // cmdConnect and 300 pings
}

// The client's pings find no room at the transport from the start: the server hears none and
// ends its session when its watch runs out, saying nothing. The client ends its own no later (a
// second sooner), so every piece of data it sent reached the server's session; once there is
// room, a new session connects.
TEST_F(StlPairTest, WithItsPingsWithheldTheClientEndsItsSessionNoLaterThanTheServer)
{
    Run([&]() { m_channel->A().SetRoomForOwnPacket(false); });
    int clientEnd = 0;
    int serverEnd = 0;
    int sent = 0;
    for (int second = 1; second <= 21; ++second)
    {
        Run([&]() {
            if (!m_client->IsConnected())
                return;
            m_client->Send(Filled(10, 1));
            ++sent;
        });
        Advance(1000);
        if (clientEnd == 0 && m_cliOwner.Events().size() > 1)
            clientEnd = second;
        if (serverEnd == 0 && m_srvOwner.Events().size() > 1 + std::size_t(sent))
            serverEnd = second;
    }
    EXPECT_EQ(19, clientEnd);
    EXPECT_EQ(20, serverEnd);
    EXPECT_EQ((Events{"Connected", "Disc:dcPingWithheld"}), m_cliOwner.Events());
    EXPECT_EQ(std::size_t(sent), m_srvOwner.Data().size());
    EXPECT_EQ("Disc:dcRspTimeout", m_srvOwner.Events().back());

    Run([&]() { m_channel->A().SetRoomForOwnPacket(true); });
    Settle();  // the next session's withheld connect goes the moment there is room
    EXPECT_TRUE(BothConnected());
    EXPECT_EQ((Events{"Connected", "Disc:dcPingWithheld", "Connected"}), m_cliOwner.Events());
}

TEST_F(StlPairTest, ClientDisconnectEndsBothSidesAndTheClientStaysIdleUntilConnect)
{
    Run([&]() { m_client->Disconnect(); });
    Settle();
    EXPECT_EQ((Events{"Connected", "Disc:dcDiscByUser"}), m_cliOwner.Events());
    EXPECT_EQ((Events{"Connected", "Disc:dcDiscRemote"}), m_srvOwner.Events());
    Advance(60000);
    Run([&]() {
        EXPECT_EQ("stInitialCli", m_client->StateName());
        EXPECT_EQ("stInitialSrv", m_server->StateName());
    });

    Run([&]() { m_client->Connect(); });
    Settle();
    EXPECT_TRUE(BothConnected());
    EXPECT_EQ((Events{"Connected", "Disc:dcDiscByUser", "Connected"}), m_cliOwner.Events());
}

TEST_F(StlPairTest, ServerDisconnectEndsBothSides)
{
    Run([&]() { m_server->Disconnect(); });
    Settle();
    EXPECT_EQ((Events{"Connected", "Disc:dcDiscByUser"}), m_srvOwner.Events());
    EXPECT_EQ((Events{"Connected", "Disc:dcDiscRemote"}), m_cliOwner.Events());
}

TEST_F(StlPairTest, LostLinkEndsBothSidesAndTheClientReconnectsWhenTheLinkReturns)
{
    Run([&]() { m_channel->SetConnected(false); });
    Settle();
    EXPECT_EQ((Events{"Connected", "Disc:dcTranspErr"}), m_cliOwner.Events());
    EXPECT_EQ((Events{"Connected", "Disc:dcTranspErr"}), m_srvOwner.Events());
    Advance(60000);
    Run([&]() { m_channel->SetConnected(true); });
    Settle();
    EXPECT_TRUE(BothConnected());
    EXPECT_EQ((Events{"Connected", "Disc:dcTranspErr", "Connected"}), m_cliOwner.Events());
}

TEST_F(StlPairTest, DamageOnTheWayEndsTheSessionAndANewOneFollows)
{
    Run([&]() {
        int n = 0;
        m_channel->A().SetSendHook([n](Utils::ByteArray& piece) mutable {
            if (++n == 1)
                piece.GetDataForWrite()[40] ^= 0x01;  // the first data packet after this point
            return true;
        });
        m_client->Send(Filled(100, 1));
    });
    Settle();
    // The server saw a bad packet and sent cmdDisc, which the client answered; a disconnect by the
    // peer leaves the client idle until Connect.
    EXPECT_EQ((Events{"Connected", "Disc:dcBadPacket"}), m_srvOwner.Events());
    EXPECT_EQ((Events{"Connected", "Disc:dcDiscRemote"}), m_cliOwner.Events());
    Run([&]() { m_client->Connect(); });
    Settle();
    EXPECT_TRUE(BothConnected());
    EXPECT_EQ((Events{"Connected", "Disc:dcBadPacket", "Connected"}), m_srvOwner.Events());
}
