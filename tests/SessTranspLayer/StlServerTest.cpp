// The server role against a scripted client: accepting a session, answering pings, the ping
// watch, sessions that replace each other, disconnects.
#include "StlEngineFixture.h"

using namespace SessTranspLayer;
using namespace StlTest;

namespace
{
    // Source id the scripted client puts in its packets. It must not be zero, as a connect from
    // source 0 is refused, and it needs more than 32 bits, so a shortened id would show in the
    // setup log line.
    const unsigned long long c_cli = 0x1122334455ull;
    using Events = std::vector<std::string>;

    // Plays the client by hand: Open and Next build packets from m_session and m_tx, and the tests
    // check the server's replies and the events its owner hears.
    class StlServerTest : public StlEngineFixture
    {
    protected:
        void SetUp() override
        {
            StlEngineFixture::SetUp();
            Create(ServerParam());
        }

        // The client opens session 'session' starting at number 'num'.
        void Open(unsigned int session, unsigned short num = 0)
        {
            m_session = session;
            // Next writes m_tx and then raises it, so the connect carries num itself and the
            // packet after it num + 1: Open(4242, 17) sends 17, the data that follows 18.
            m_tx = num;
            PeerSends(Next(StlCmd::cmdConnect));
        }

        // Each call uses up a number, even when the packet is then cut or held back, so packets
        // have to be built in the order the server should see them.
        Utils::ByteArray Next(StlCmd::EnumType cmd, const Utils::ByteArray& data = {})
        {
            return Wire(c_cli, m_session, m_tx++, cmd, data);
        }

        unsigned int m_session = 0;
        unsigned short m_tx = 0;
    };
}

TEST_F(StlServerTest, AcceptsConnectAndAnswersWithConnectedNumberZeroInTheClientsSession)
{
    EXPECT_EQ("stInitialSrv", State());
    EXPECT_TRUE(TakeSent().empty());  // a server posts nothing at creation
    Open(4242, 17);                  // the server takes the number the client starts with
    const StlPacket reply = TakeOne();
    EXPECT_EQ(StlCmd::cmdConnected, reply.m_cmd);
    EXPECT_EQ(0u, reply.m_num);
    EXPECT_EQ(4242u, reply.m_sessionId);
    EXPECT_EQ(Events{"Connected"}, m_owner.Events());
    EXPECT_EQ("stConnected", State());
    EXPECT_EQ(1u, m_log.Count("FsmEv", "Setup session: 4242 with dst " + std::to_string(c_cli)));

    PeerSends(Next(StlCmd::cmdData, Filled(7, 7)));  // number 18
    EXPECT_EQ((Events{"Connected", "Data:7"}), m_owner.Events());
    StlStats stats(0);
    Run([&]() { stats = m_conn->GetStats(); });
    EXPECT_EQ(1, stats.m_sessions);
}

TEST_F(StlServerTest, ConnectAndDataInOneChunkGiveConnectedFirst)
{
    // Set by hand instead of through Open, which would deliver the connect as a chunk of its own;
    // the two packets carry numbers 0 and 1.
    m_session = 5;
    const Utils::ByteArray connect = Next(StlCmd::cmdConnect);
    PeerSends(Concat({connect, Next(StlCmd::cmdData, Filled(3, 3))}));
    EXPECT_EQ((Events{"Connected", "Data:3"}), m_owner.Events());
}

TEST_F(StlServerTest, PingsAreAnsweredAndKeepTheWatchAwayThenSilenceEndsTheSession)
{
    Open(9);
    TakeOne();
    for (int i = 0; i < 3; ++i)
    {
        // One millisecond short of the 20000 ms watch. Three rounds add up to 59997 ms, so the
        // session lives only if each ping starts the watch anew.
        Advance(19999);
        PeerSends(Next(StlCmd::cmdPing));
        const StlPacket pong = TakeOne();
        EXPECT_EQ(StlCmd::cmdPong, pong.m_cmd);
        // cmdConnected took number 0, so the pongs carry 1, 2 and 3.
        EXPECT_EQ(i + 1, pong.m_num);
    }
    EXPECT_EQ(Events{"Connected"}, m_owner.Events());
    Advance(19999);
    EXPECT_EQ(0u, m_log.Count("FsmWarning", "RxPing timeout"));
    Advance(1);
    EXPECT_EQ(1u, m_log.Count("FsmWarning", "RxPing timeout"));
    EXPECT_EQ((Events{"Connected", "Disc:dcRspTimeout"}), m_owner.Events());
    EXPECT_EQ("stInitialSrv", State());

    // Waiting again: the next cmdConnect opens a new session.
    Open(10, 3);
    EXPECT_EQ(StlCmd::cmdConnected, TakeOne().m_cmd);
    EXPECT_EQ((Events{"Connected", "Disc:dcRspTimeout", "Connected"}), m_owner.Events());
}

TEST_F(StlServerTest, ConnectOfAnotherSessionWhileConnectedEndsTheSessionAndTheNextOneOpens)
{
    Open(1);
    TakeOne();
    // This connect is spent on ending session 1: it gets no cmdConnected, and no cmdDisc goes out
    // either.
    Open(2);  // the client started over
    EXPECT_EQ((Events{"Connected", "Disc:dcWrongHeader"}), m_owner.Events());
    EXPECT_EQ(1u, m_log.Count("FsmErr", "Unexpected session id 2"));
    EXPECT_EQ("stInitialSrv", State());
    EXPECT_TRUE(TakeSent().empty());
    Open(2, 1);  // its retry
    EXPECT_EQ(StlCmd::cmdConnected, TakeOne().m_cmd);
    EXPECT_EQ((Events{"Connected", "Disc:dcWrongHeader", "Connected"}), m_owner.Events());
}

TEST_F(StlServerTest, WhileWaitingOnlyConnectCountsAndSourceZeroIsRefused)
{
    m_session = 5;
    PeerSends(Next(StlCmd::cmdData, Filled(1, 1)));
    PeerSends(Next(StlCmd::cmdPing));
    EXPECT_TRUE(m_owner.Events().empty());
    EXPECT_TRUE(TakeSent().empty());

    // Built with Wire because Next puts in c_cli. The owner hears a disconnect here without a
    // Connected before it.
    PeerSends(Wire(0, 5, 0, StlCmd::cmdConnect));
    EXPECT_EQ(Events{"Disc:dcWrongHeader"}, m_owner.Events());
    EXPECT_EQ("stInitialSrv", State());
    StlStats stats(0);
    Run([&]() { stats = m_conn->GetStats(); });
    EXPECT_EQ(1, stats.m_sessions);  // counted before it was refused

    Open(0);  // any session id, 0 included
    EXPECT_EQ(StlCmd::cmdConnected, TakeOne().m_cmd);
}

TEST_F(StlServerTest, PongFromTheClientIsAcceptedButHasNoTransition)
{
    Open(3);
    TakeOne();
    PeerSends(Next(StlCmd::cmdPong));
    EXPECT_EQ(1u, m_log.Count("FsmWarning", "No transition for EvPong in state stConnected"));
    // The pong carried number 1 and this data carries 2, so the pong counted in the sequence
    // though it caused no transition.
    PeerSends(Next(StlCmd::cmdData, Filled(2, 2)));
    EXPECT_EQ((Events{"Connected", "Data:2"}), m_owner.Events());
}

TEST_F(StlServerTest, UserDisconnectAndRemoteDisconnect)
{
    Open(3);
    TakeOne();
    Run([&]() { m_conn->Disconnect(); });
    Settle();
    const StlPacket disc = TakeOne();
    EXPECT_EQ(StlCmd::cmdDisc, disc.m_cmd);
    EXPECT_EQ(1u, disc.m_num);
    PeerSends(Next(StlCmd::cmdDisconnected));
    EXPECT_EQ((Events{"Connected", "Disc:dcDiscByUser"}), m_owner.Events());
    EXPECT_EQ("stInitialSrv", State());

    m_owner.Clear();
    Open(4);
    TakeOne();
    PeerSends(Next(StlCmd::cmdDisc));
    EXPECT_EQ(StlCmd::cmdDisconnected, TakeOne().m_cmd);
    EXPECT_EQ((Events{"Connected", "Disc:dcDiscRemote"}), m_owner.Events());
    EXPECT_EQ("stInitialSrv", State());
}

TEST_F(StlServerTest, BadBytesAndIncompletePacketsWhileConnectedSendDiscAndEndTheSession)
{
    Open(3);
    TakeOne();
    // Five bytes are fewer than the 32 of a header, yet they are refused at once, with no wait for
    // the rest.
    PeerSends(Bytes({9, 9, 9, 9, 9}));
    EXPECT_EQ(StlCmd::cmdDisc, TakeOne().m_cmd);
    EXPECT_EQ((Events{"Connected", "Disc:dcBadPacket"}), m_owner.Events());

    m_owner.Clear();
    // Session 4 opens though the client never answered the cmdDisc of session 3.
    Open(4);
    TakeOne();
    // The whole packet is 132 bytes: a 32 byte header and 100 of data. The first 50 hold the full
    // header and 18 data bytes, so the server waits for the missing 82 until 1200 ms have passed.
    PeerSends(Slice(Next(StlCmd::cmdData, Filled(100, 1)), 0, 50));
    Advance(1200);
    EXPECT_EQ(StlCmd::cmdDisc, TakeOne().m_cmd);
    EXPECT_EQ((Events{"Connected", "Disc:dcPacketRecvTimeout"}), m_owner.Events());
}

TEST_F(StlServerTest, AHeaderAnnouncingDataThatNeverComesIsDroppedWhileWaitingForASession)
{
    m_session = 8;
    Utils::ByteArray liar = Next(StlCmd::cmdData);
    Platform::byte* p = liar.GetDataForWrite();
    p[21] = 0x01;  // 64 KiB announced (within the limit), header CRC made right
    // The checksum covers bytes 0 to 27 and sits in 28 to 31, highest byte first. It has to be
    // computed after the length is changed, or the header would no longer match it.
    const std::uint32_t crc = StlPacket::Crc32(p, 28);
    p[28] = static_cast<Platform::byte>(crc >> 24); p[29] = static_cast<Platform::byte>(crc >> 16);
    p[30] = static_cast<Platform::byte>(crc >> 8); p[31] = static_cast<Platform::byte>(crc);
    PeerSends(liar);
    // The 32 bytes of this connect count toward the 65536 awaited, so no session opens.
    Open(8);  // swallowed
    EXPECT_TRUE(m_owner.Events().empty());
    Advance(1200);
    EXPECT_EQ(1u, m_log.CountContaining("Incomplete packet dropped after 1200ms in state stInitialSrv"));
    Open(8, 1);
    EXPECT_EQ(Events{"Connected"}, m_owner.Events());
}

TEST_F(StlServerTest, WithoutTheFragmentTimeoutAHeaderAnnouncingDataThatNeverComesIsDroppedAfterTheResponseTime)
{
    StlConnectionParam param = ServerParam();
    param.useFragmentationTimeout = false;
    Create(param);
    m_session = 8;
    Utils::ByteArray liar = Next(StlCmd::cmdData);
    Platform::byte* p = liar.GetDataForWrite();
    p[21] = 0x01;  // 64 KiB announced (within the limit), header CRC made right
    const std::uint32_t crc = StlPacket::Crc32(p, 28);
    p[28] = static_cast<Platform::byte>(crc >> 24); p[29] = static_cast<Platform::byte>(crc >> 16);
    p[30] = static_cast<Platform::byte>(crc >> 8); p[31] = static_cast<Platform::byte>(crc);
    PeerSends(liar);
    // Ten connects of 32 bytes bring 320 of the 65536 announced bytes, so the packet stays
    // incomplete.
    for (int i = 0; i < 10; ++i)
        Open(8);  // swallowed as the liar's data
    EXPECT_TRUE(m_owner.Events().empty());
    // Nothing may happen for 7999 ms and the next one drops the packet: without the fragment
    // timeout the limit is 8000 ms instead of 1200.
    Advance(7999);
    EXPECT_TRUE(m_owner.Events().empty());
    Advance(1);
    EXPECT_EQ(1u, m_log.CountContaining("Incomplete packet dropped after 8000ms in state stInitialSrv"));
    Open(8, 1);
    EXPECT_EQ(Events{"Connected"}, m_owner.Events());
}
