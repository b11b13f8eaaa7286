// The client role against a scripted peer: the handshake and its retries, numbering, pings,
// data cut into pieces, faults and the causes they end in, disconnects from both sides.
#include "StlEngineFixture.h"

#include "SessTranspLayer/StlTypes.h"

using namespace SessTranspLayer;
using namespace StlTest;

namespace
{
    const unsigned long long c_peer = 0xABCDEF01ull;
    const unsigned int c_srvSession = 777;

    using Events = std::vector<std::string>;

    class StlClientTest : public StlEngineFixture
    {
    protected:
        // Creates the client and answers its cmdConnect; the session then uses c_srvSession.
        void Connect(const StlConnectionParam& param = ClientParam())
        {
            Create(param);
            m_connect = TakeOne();
            PeerSends(Wire(c_peer, c_srvSession, 0, StlCmd::cmdConnected));
            ASSERT_EQ(Events{"Connected"}, m_owner.Events());
            m_owner.Clear();
            m_rx = 1;
        }

        // The peer's next packet of the session.
        Utils::ByteArray Next(StlCmd::EnumType cmd, const Utils::ByteArray& data = {})
        {
            return Wire(c_peer, c_srvSession, m_rx++, cmd, data);
        }

        StlPacket m_connect{0, 0, 0, StlCmd::nonInitialize, {}};
        unsigned short m_rx = 0;
    };
}

TEST_F(StlClientTest, OverAConnectedTransportTheFirstPieceIsConnectNumberZero)
{
    Create(ClientParam());
    const StlPacket p = TakeOne();
    EXPECT_EQ(StlCmd::cmdConnect, p.m_cmd);
    EXPECT_EQ(0u, p.m_num);
    EXPECT_EQ(0u, p.m_dataSize);
    EXPECT_NE(0u, p.m_sessionId);
    std::uint64_t own = 0;
    Run([&]() { own = m_conn->GetSrcId().Value(); });
    EXPECT_EQ(own, p.m_srcId);
    EXPECT_NE(0u, own);
    EXPECT_EQ("stWaitConnected", State());
    EXPECT_EQ(1u, m_log.Count("Info", "Start new session with id=" + std::to_string(p.m_sessionId)));
    EXPECT_EQ(1u, m_log.Count("Info", "SrcId = " + std::to_string(own)));
}

TEST_F(StlClientTest, HandshakeTakesTheServersSessionIdAndNumbersFromThere)
{
    Connect();
    EXPECT_EQ("stConnected", State());
    EXPECT_EQ(1u, m_log.Count("FsmEv", "Setup session: 777 with dst " + std::to_string(c_peer)));
    EXPECT_EQ(1u, m_log.Count("Info", "Session Connected"));

    Run([&]() { m_conn->Send(Filled(10, 1)); });
    Settle();
    const std::vector<StlPacket> sent = TakeSent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(c_srvSession, sent[0].m_sessionId);
    EXPECT_EQ(1u, sent[0].m_num);
    EXPECT_EQ(StlCmd::cmdData, sent[0].m_cmd);
    EXPECT_EQ(1u, m_log.Count("FsmEv", "User SendData size 10"));

    PeerSends(Next(StlCmd::cmdData, Filled(5, 2)));
    EXPECT_EQ(Events{"Data:5"}, m_owner.Events());
    EXPECT_EQ(Hex(Filled(5, 2)), Hex(m_owner.Data().at(0)));
}

TEST_F(StlClientTest, NoConnectedInTimeRetriesInTheSameSessionWithoutTellingTheOwner)
{
    Create(ClientParam());
    const StlPacket first = TakeOne();
    Advance(7999);
    EXPECT_TRUE(TakeSent().empty());
    Advance(1);
    const StlPacket retry = TakeOne();
    EXPECT_EQ(StlCmd::cmdConnect, retry.m_cmd);
    EXPECT_EQ(first.m_sessionId, retry.m_sessionId);
    EXPECT_EQ(1u, retry.m_num);
    EXPECT_TRUE(m_owner.Events().empty());
    EXPECT_EQ("stWaitConnected", State());
    EXPECT_EQ(1u, m_log.Count("FsmEv", "Connection timeout. Try connect again."));
    EXPECT_EQ(1u, m_log.Count("FsmWarning", "No transition for EvConnectCmd in state stWaitConnected"));

    // The retry restarted the reply timer: the answer now connects.
    PeerSends(Wire(c_peer, 5, 0, StlCmd::cmdConnected));
    EXPECT_EQ(Events{"Connected"}, m_owner.Events());
}

TEST_F(StlClientTest, DataIsCutIntoPiecesOfThePacketSizeAndCountedOnceWhole)
{
    Connect();
    Run([&]() { m_peer.m_chunks.clear(); m_conn->Send(Filled(4000, 7)); });
    Settle();
    std::vector<std::size_t> sizes;
    Run([&]() {
        for (const Utils::ByteArray& c : m_peer.m_chunks)
            sizes.push_back(c.Size());
    });
    EXPECT_EQ((std::vector<std::size_t>{1600, 1600, 832}), sizes);
    const std::vector<StlPacket> sent = TakeSent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(Hex(Filled(4000, 7)), Hex(sent[0].m_data));

    StlStats stats(0);
    Run([&]() { stats = m_conn->GetStats(); });
    EXPECT_EQ(2u, stats.m_send.Count());  // cmdConnect and the data
    EXPECT_EQ(4032, stats.m_send.Last());
}

TEST_F(StlClientTest, PingsEveryIntervalAndAMissingPongStartsANewSession)
{
    Connect();
    Advance(11999);
    EXPECT_TRUE(TakeSent().empty());
    Advance(1);
    for (unsigned short n = 1; n <= 2; ++n)
    {
        const StlPacket ping = TakeOne();
        EXPECT_EQ(StlCmd::cmdPing, ping.m_cmd);
        EXPECT_EQ(n, ping.m_num);
        Advance(7999);
        PeerSends(Next(StlCmd::cmdPong));
        Advance(1001);  // past the reply deadline: the pong stopped the timer
        EXPECT_TRUE(m_owner.Events().empty());
        Advance(3000);  // the next ping, 12000 after the last
    }
    EXPECT_EQ(StlCmd::cmdPing, TakeOne().m_cmd);
    Advance(7999);
    EXPECT_TRUE(m_owner.Events().empty());
    Advance(1);  // no pong
    EXPECT_EQ(Events{"Disc:dcRspTimeout"}, m_owner.Events());
    const StlPacket reconnect = TakeOne();
    EXPECT_EQ(StlCmd::cmdConnect, reconnect.m_cmd);
    EXPECT_EQ(0u, reconnect.m_num);
    EXPECT_NE(m_connect.m_sessionId, reconnect.m_sessionId);
    EXPECT_EQ("stWaitConnected", State());
    EXPECT_EQ(1u, m_log.Count("FsmEv", "Restart new session. Try connect again."));
    EXPECT_EQ(1u, m_log.Count("Info", "Close session: dcRspTimeout"));
}

TEST_F(StlClientTest, ForeignBytesWhileConnectedEndTheSessionAsBadPacketAndDropTheData)
{
    Connect();
    PeerSends(Concat({Bytes({1, 2, 3}), Next(StlCmd::cmdData, Filled(3, 9))}));
    const std::vector<StlPacket> sent = TakeSent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(StlCmd::cmdDisc, sent[0].m_cmd);
    EXPECT_EQ(StlCmd::cmdConnect, sent[1].m_cmd);  // a new session at once
    EXPECT_EQ(Events{"Disc:dcBadPacket"}, m_owner.Events());
    EXPECT_EQ(1u, m_log.Count("FsmEv", "Begin Disc flow"));
}

TEST_F(StlClientTest, AFlippedHeaderByteWhileConnectedEndsTheSessionAsBadPacket)
{
    Connect();
    Utils::ByteArray damaged = Next(StlCmd::cmdData, Filled(100, 1));
    damaged.GetDataForWrite()[13] ^= 0x10;  // inside the session id: the header CRC fails
    PeerSends(damaged);
    const std::vector<StlPacket> sent = TakeSent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(StlCmd::cmdDisc, sent[0].m_cmd);
    EXPECT_EQ(StlCmd::cmdConnect, sent[1].m_cmd);
    EXPECT_NE(m_connect.m_sessionId, sent[1].m_sessionId);
    EXPECT_EQ(Events{"Disc:dcBadPacket"}, m_owner.Events());
}

TEST_F(StlClientTest, ForeignBytesWhileWaitingAreSkippedAndTheHandshakeGoesOn)
{
    Create(ClientParam());
    TakeOne();
    PeerSends(Concat({Bytes({1, 2, 3}), Wire(c_peer, 9, 0, StlCmd::cmdConnected)}));
    EXPECT_EQ(Events{"Connected"}, m_owner.Events());
}

TEST_F(StlClientTest, TheReplyAndDataInOneChunkGiveConnectedFirst)
{
    Create(ClientParam());
    TakeOne();
    m_rx = 1;
    PeerSends(Concat({Wire(c_peer, c_srvSession, 0, StlCmd::cmdConnected), Next(StlCmd::cmdData, Filled(4, 1)),
                      Next(StlCmd::cmdData, Filled(5, 2))}));
    EXPECT_EQ((Events{"Connected", "Data:4", "Data:5"}), m_owner.Events());
    PeerSends(Next(StlCmd::cmdData, Filled(6, 3)));  // later data comes straight on
    EXPECT_EQ((Events{"Connected", "Data:4", "Data:5", "Data:6"}), m_owner.Events());
}

TEST_F(StlClientTest, SeveralPacketsInOneChunkAreAllHandledAtOnce)
{
    Connect();
    Advance(12000);
    EXPECT_EQ(StlCmd::cmdPing, TakeOne().m_cmd);
    // The pong travels behind a data packet in one chunk: it must not wait for another chunk.
    PeerSends(Concat({Next(StlCmd::cmdData, Filled(4, 1)), Next(StlCmd::cmdPong), Next(StlCmd::cmdData, Filled(6, 2))}));
    EXPECT_EQ((Events{"Data:4", "Data:6"}), m_owner.Events());
    Advance(8000);
    EXPECT_EQ((Events{"Data:4", "Data:6"}), m_owner.Events());  // the pong stopped the reply timer
}

TEST_F(StlClientTest, FragmentTimeoutRestartsWithEveryIncompleteChunkAndEndsTheSession)
{
    Connect();
    const Utils::ByteArray packet = Next(StlCmd::cmdData, Filled(3000, 4));
    PeerSends(Slice(packet, 0, 1000));
    Advance(1000);
    PeerSends(Slice(packet, 1000, 1000));
    Advance(1000);  // 2000 since the first piece, 1000 since the last
    EXPECT_TRUE(m_owner.Events().empty());
    PeerSends(Slice(packet, 2000, packet.Size() - 2000));
    EXPECT_EQ(Events{"Data:3000"}, m_owner.Events());
    Advance(5000);  // the completing chunk stopped the timer
    EXPECT_EQ(Events{"Data:3000"}, m_owner.Events());

    m_owner.Clear();
    PeerSends(Slice(Next(StlCmd::cmdData, Filled(3000, 4)), 0, 1600));
    Advance(1199);
    EXPECT_TRUE(m_owner.Events().empty());
    TakeSent();
    Advance(1);
    const std::vector<StlPacket> sent = TakeSent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(StlCmd::cmdDisc, sent[0].m_cmd);
    EXPECT_EQ(StlCmd::cmdConnect, sent[1].m_cmd);
    EXPECT_EQ(Events{"Disc:dcPacketRecvTimeout"}, m_owner.Events());
}

TEST_F(StlClientTest, FragmentTimeoutOfALaterPacketCountsFromItsOwnPieces)
{
    // The timer of an earlier incomplete packet may still run when the next packet starts: the
    // next one gets its full time all the same.
    Connect();
    const Utils::ByteArray first = Next(StlCmd::cmdData, Filled(3000, 4));
    PeerSends(Slice(first, 0, 1000));
    Advance(100);
    PeerSends(Slice(first, 1000, first.Size() - 1000));
    Advance(1000);
    const Utils::ByteArray second = Next(StlCmd::cmdData, Filled(3000, 5));
    PeerSends(Slice(second, 0, 1000));
    Advance(1199);  // past the first packet's expiry, 1199 since the second one's piece
    EXPECT_EQ(Events{"Data:3000"}, m_owner.Events());
    TakeSent();
    Advance(1);
    EXPECT_EQ(StlCmd::cmdDisc, TakeSent().at(0).m_cmd);
    EXPECT_EQ((Events{"Data:3000", "Disc:dcPacketRecvTimeout"}), m_owner.Events());
}

TEST_F(StlClientTest, WithoutFragmentTimeoutAnIncompletePacketWaits)
{
    StlConnectionParam param = ClientParam();
    param.useFragmentationTimeout = false;
    Create(param);
    TakeOne();
    PeerSends(Wire(c_peer, c_srvSession, 0, StlCmd::cmdConnected));
    const Utils::ByteArray packet = Wire(c_peer, c_srvSession, 1, StlCmd::cmdData, Filled(3000, 4));
    PeerSends(Slice(packet, 0, 100));
    Advance(11000);
    PeerSends(Slice(packet, 100, packet.Size() - 100));
    EXPECT_EQ((Events{"Connected", "Data:3000"}), m_owner.Events());
}

TEST_F(StlClientTest, WrongPacketNumberEndsTheSessionWithWrongHeader)
{
    Connect();
    ++m_rx;  // skip one
    PeerSends(Next(StlCmd::cmdData, Filled(1, 1)));
    EXPECT_EQ(Events{"Disc:dcWrongHeader"}, m_owner.Events());
    EXPECT_EQ(1u, m_log.Count("FsmErr", "Wrong packet num 2"));
    EXPECT_EQ(StlCmd::cmdConnect, TakeOne().m_cmd);
}

TEST_F(StlClientTest, ForeignSourceIdEndsTheSessionAndAForeignSessionIsOnlyLogged)
{
    Connect();
    PeerSends(Wire(c_peer, 12345, m_rx, StlCmd::cmdData, Filled(1, 1)));
    EXPECT_TRUE(m_owner.Events().empty());
    EXPECT_EQ(1u, m_log.Count("FsmErr", "Unexpected session id 12345"));
    PeerSends(Next(StlCmd::cmdData, Filled(2, 1)));  // the dropped packet did not count
    EXPECT_EQ(Events{"Data:2"}, m_owner.Events());

    PeerSends(Wire(c_peer + 1, c_srvSession, m_rx, StlCmd::cmdData, Filled(1, 1)));
    EXPECT_EQ((Events{"Data:2", "Disc:dcWrongHeader"}), m_owner.Events());
    EXPECT_EQ(1u, m_log.Count("FsmErr", "Unexpected source id " + std::to_string(c_peer + 1)));
}

TEST_F(StlClientTest, PacketNumbersWrapFrom65535ToZeroInBothDirections)
{
    Connect();
    Run([&]() {
        // 65535 more outgoing numbers: the next one sent is 0 again.
        for (int i = 0; i < 65535; ++i)
            m_conn->GetRawPacketToSend(Filled(1, 0));
        m_conn->Send(Filled(1, 0));
    });
    Settle();
    const std::vector<StlPacket> sent = TakeSent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0u, sent[0].m_num);

    // Incoming: numbers 1 .. 65535 in one chunk of unnamed commands, then 0.
    m_log.Node().SetLevel(0x7F, true);  // keep the per-packet lines out of this run
    std::vector<Utils::ByteArray> packets;
    for (int i = 0; i < 65535; ++i)
        packets.push_back(Next(StlCmd::nonInitialize));
    PeerSends(Concat(packets));
    EXPECT_EQ(0u, m_rx);
    PeerSends(Next(StlCmd::cmdData, Filled(3, 3)));
    EXPECT_EQ(Events{"Data:3"}, m_owner.Events());
}

TEST_F(StlClientTest, PeerDisconnectIsAnsweredAndTheClientStaysIdleUntilConnect)
{
    Connect();
    PeerSends(Next(StlCmd::cmdDisc));
    const StlPacket answer = TakeOne();
    EXPECT_EQ(StlCmd::cmdDisconnected, answer.m_cmd);
    EXPECT_EQ(1u, answer.m_num);
    EXPECT_EQ(Events{"Disc:dcDiscRemote"}, m_owner.Events());
    EXPECT_EQ("stInitialCli", State());
    Advance(30000);
    EXPECT_TRUE(TakeSent().empty());

    Run([&]() { m_conn->Connect(); });
    Settle();
    EXPECT_EQ(StlCmd::cmdConnect, TakeOne().m_cmd);
}

TEST_F(StlClientTest, UserDisconnectEndsWithDiscByUserWhenAnsweredAndRspTimeoutWhenNot)
{
    Connect();
    Run([&]() { m_conn->Disconnect(); });
    Settle();
    EXPECT_EQ(StlCmd::cmdDisc, TakeOne().m_cmd);
    EXPECT_EQ("stWaitDisc", State());
    PeerSends(Next(StlCmd::cmdDisconnected));
    EXPECT_EQ(Events{"Disc:dcDiscByUser"}, m_owner.Events());
    EXPECT_EQ("stInitialCli", State());
    Advance(20000);
    EXPECT_TRUE(TakeSent().empty());

    // Again, and this time the peer never answers.
    m_owner.Clear();
    Run([&]() { m_conn->Connect(); });
    Settle();
    const StlPacket connect = TakeOne();
    PeerSends(Wire(c_peer, connect.m_sessionId, 0, StlCmd::cmdConnected));
    Run([&]() { m_conn->Disconnect(); });
    Settle();
    TakeSent();
    Advance(8000);
    EXPECT_EQ((Events{"Connected", "Disc:dcRspTimeout"}), m_owner.Events());
    EXPECT_EQ(StlCmd::cmdConnect, TakeOne().m_cmd);  // a new session at once
}

TEST_F(StlClientTest, DisconnectWhileWaitingForConnectedHasNoEffect)
{
    Create(ClientParam());
    TakeOne();
    Run([&]() { m_conn->Disconnect(); });
    Settle();
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(1u, m_log.Count("FsmWarning", "No transition for EvDiscUserCmd in state stWaitConnected"));
    PeerSends(Wire(c_peer, 1, 0, StlCmd::cmdConnected));
    EXPECT_EQ(Events{"Connected"}, m_owner.Events());
}

TEST_F(StlClientTest, TransportErrorsWaitForTheTransportAndOnConnectedStartsANewSession)
{
    Connect();
    Run([&]() { m_channel->A().LinkDown(L"cable"); });
    Settle();
    EXPECT_EQ(Events{"Disc:dcTranspErr"}, m_owner.Events());
    EXPECT_EQ("stWaitTranspCli", State());
    EXPECT_EQ(1u, m_log.Count("FsmEv", "Transport OnError with cause cable"));
    Run([&]() { m_channel->A().LinkDown(L"again"); });
    Settle();
    EXPECT_EQ((Events{"Disc:dcTranspErr", "Disc:dcTranspErr"}), m_owner.Events());
    EXPECT_EQ("stWaitTranspCli", State());
    EXPECT_TRUE(TakeSent().empty());

    Run([&]() { m_channel->A().LinkUp(); });
    Settle();
    EXPECT_EQ(StlCmd::cmdConnect, TakeOne().m_cmd);
    EXPECT_EQ(1u, m_log.Count("FsmEv", "Transport connected."));
}

TEST_F(StlClientTest, BadFirstReplyEndsTheAttemptAndANewSessionIdIsDrawn)
{
    struct Bad { unsigned short num; unsigned int session; unsigned long long src; };
    for (const Bad& bad : {Bad{1, 5, c_peer}, Bad{0, 0, c_peer}, Bad{0, 5, 0}})
    {
        SCOPED_TRACE(std::to_string(bad.num) + "/" + std::to_string(bad.session) + "/" + std::to_string(bad.src));
        if (!m_conn)
            Create(ClientParam());
        const StlPacket connect = TakeOne();
        m_owner.Clear();
        PeerSends(Wire(bad.src, bad.session, bad.num, StlCmd::cmdConnected));
        EXPECT_EQ(Events{"Disc:dcWrongHeader"}, m_owner.Events());
        std::vector<StlPacket> sent = TakeSent();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(StlCmd::cmdConnect, sent[0].m_cmd);
        EXPECT_NE(connect.m_sessionId, sent[0].m_sessionId);
        // Hand the new attempt back for the next round.
        Run([&]() { m_peer.m_packets = sent; });
    }
}

TEST_F(StlClientTest, WrongInitialCommandIsDroppedWithAWarningAndTheWaitGoesOn)
{
    Create(ClientParam());
    TakeOne();
    PeerSends(Wire(c_peer, 1, 0, StlCmd::cmdData, Filled(2, 2)));
    Utils::ByteArray unnamed = Wire(c_peer, 1, 0, StlCmd::cmdPong);
    unnamed.GetDataForWrite()[19] = 12;
    const std::uint32_t crc = StlPacket::Crc32(unnamed.GetData(), 28);
    Platform::byte* p = unnamed.GetDataForWrite();
    p[28] = static_cast<Platform::byte>(crc >> 24); p[29] = static_cast<Platform::byte>(crc >> 16);
    p[30] = static_cast<Platform::byte>(crc >> 8); p[31] = static_cast<Platform::byte>(crc);
    PeerSends(unnamed);
    EXPECT_TRUE(m_owner.Events().empty());
    EXPECT_EQ(1u, m_log.Count("FsmWarning", "Wrong type of initial packet cmdData"));
    EXPECT_EQ(1u, m_log.Count("FsmWarning", "Wrong type of initial packet 12(Can`t resolve)"));
    PeerSends(Wire(c_peer, 1, 0, StlCmd::cmdConnected));
    EXPECT_EQ(Events{"Connected"}, m_owner.Events());
}

TEST_F(StlClientTest, PingFromThePeerAndUnnamedCommandsCountButRaiseNothing)
{
    Connect();
    PeerSends(Next(StlCmd::cmdPing));
    EXPECT_EQ(1u, m_log.Count("FsmWarning", "No transition for EvPing in state stConnected"));
    PeerSends(Next(StlCmd::nonInitialize));
    PeerSends(Next(StlCmd::cmdData, Filled(1, 1)));  // numbers 1 and 2 were taken
    EXPECT_EQ(Events{"Data:1"}, m_owner.Events());
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(StlClientTest, SendOutsideASessionIsDroppedWithOneWarningPerCall)
{
    Create(ClientParam());
    TakeOne();
    Run([&]() {
        m_conn->Send(Filled(5, 5));
        m_conn->Send(Filled(5, 5));
    });
    Settle();
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(2u, m_log.Count("Warning", "User try Send data in state stWaitConnected. Ignore."));
}

TEST_F(StlClientTest, OwnerNeverHearsConnectedForASessionThatHasAlreadyEnded)
{
    Create(ClientParam());
    TakeOne();
    // The reply and a packet with a wrong number in one chunk: the session ends before the
    // posted Connected notification runs.
    PeerSends(Concat({Wire(c_peer, 4, 0, StlCmd::cmdConnected), Wire(c_peer, 4, 5, StlCmd::cmdPong)}));
    EXPECT_EQ(Events{"Disc:dcWrongHeader"}, m_owner.Events());
    EXPECT_EQ(0u, m_log.Count("Info", "Session Connected"));

    // The next session is reported normally.
    const StlPacket connect = TakeOne();
    PeerSends(Wire(c_peer, connect.m_sessionId, 0, StlCmd::cmdConnected));
    EXPECT_EQ((Events{"Disc:dcWrongHeader", "Connected"}), m_owner.Events());
}

TEST_F(StlClientTest, AHeaderAnnouncingDataThatNeverComesDoesNotWedgeTheHandshake)
{
    StlConnectionParam param = ClientParam();
    param.useFragmentationTimeout = false;  // only the handshake's own retry can clear it
    Create(param);
    TakeOne();
    Utils::ByteArray liar = Wire(c_peer, 1, 0, StlCmd::cmdData);
    Platform::byte* p = liar.GetDataForWrite();
    p[21] = 0x01;  // 64 KiB of data announced (within the limit), header CRC made right
    const std::uint32_t crc = StlPacket::Crc32(p, 28);
    p[28] = static_cast<Platform::byte>(crc >> 24); p[29] = static_cast<Platform::byte>(crc >> 16);
    p[30] = static_cast<Platform::byte>(crc >> 8); p[31] = static_cast<Platform::byte>(crc);
    PeerSends(liar);
    PeerSends(Wire(c_peer, 1, 0, StlCmd::cmdConnected));  // swallowed as data of the liar
    EXPECT_TRUE(m_owner.Events().empty());
    Advance(8000);
    EXPECT_EQ(1u, TakeOne().m_num);  // the retry
    PeerSends(Wire(c_peer, 1, 0, StlCmd::cmdConnected));
    EXPECT_EQ(Events{"Connected"}, m_owner.Events());
}

TEST_F(StlClientTest, StatisticsText)
{
    std::string fresh;
    Run([&]() {
        m_conn = std::make_unique<StlConnection>(ClientParam(), m_log.Node(), m_owner, m_channel->A());
        fresh = m_conn->GetStats().ToString();
    });
    EXPECT_EQ("max packet 1600 bytes; sessions 0; send N/A; recv N/A", fresh);
    Settle();
    const StlPacket connect = TakeOne();
    PeerSends(Wire(c_peer, connect.m_sessionId, 0, StlCmd::cmdConnected));
    PeerSends(Wire(c_peer, connect.m_sessionId, 1, StlCmd::cmdData, Filled(1500, 1)));
    Run([&]() { m_conn->Send(Filled(2000, 1)); });
    Settle();
    StlStats stats(0);
    Run([&]() { stats = m_conn->GetStats(); });
    // send: 32 + 2032 = 2064 bytes (2.0K), avg 1032 (1.0K); recv: 32 + 1532 = 1564, avg 782.
    EXPECT_EQ("max packet 1600 bytes; sessions 1; send count 2, total 2.0Kbytes, avg 1.0Kbytes; "
              "recv count 2, total 1.5Kbytes, avg 782bytes",
              stats.ToString());
}

TEST_F(StlClientTest, TraceLinesOfPacketsAndStates)
{
    Connect();
    EXPECT_EQ(1u, m_log.Count("packet", "Tx: Cmd:cmdConnect, SessionId:" + std::to_string(m_connect.m_sessionId) +
                                            ", num:0, sz:0"));
    EXPECT_EQ(1u, m_log.Count("packet", "Rx: Cmd:cmdConnected, SessionId:777, num:0, sz:0"));
    EXPECT_EQ(1u, m_log.Count("state", "Change state: stInitialCli->stWaitConnected"));
    EXPECT_EQ(1u, m_log.Count("state", "Change state: stWaitConnected->stConnected"));
    EXPECT_EQ(1u, m_log.Count("FsmEv", "EvConnected in state stWaitConnected"));
    EXPECT_EQ(1u, m_log.Count("FsmEv", "Start ping 12000ms"));

    // None of them when the level is off.
    m_log.Node().SetLevel(0x7FFF, true);  // levels 1..15: level 16 is bit 15
    m_log.Clear();
    Run([&]() { m_conn->Send(Filled(1, 1)); });
    Settle();
    EXPECT_EQ(0u, m_log.CountContaining("Tx:"));
}

// ---- the peer's ping watch while the pings find no room --------------------------------------

namespace
{
    // Connect attempts the peer lost before it answered one: the watch counts from the last one
    // written, as the peer's counts from the attempt it took.
    class StlClientWithheldPingTest : public StlClientTest, public ::testing::WithParamInterface<int>
    {
    protected:
        void Room(bool room)
        {
            Run([&]() { m_channel->A().SetRoomForOwnPacket(room); });
        }
    };
}

// The first ping finds no room: the peer hears none and ends its session 20 s after it took the
// cmdConnect. The client ends its own 1 s sooner (19 s after the last cmdConnect it wrote, 7 s
// after the withheld ping), tells its owner, and the next session's cmdConnect waits for room.
TEST_P(StlClientWithheldPingTest, TheSessionEndsWithinThePeersWatchFromTheLastConnectWritten)
{
    Create(ClientParam());
    const std::uint32_t oldSession = TakeOne().m_sessionId;
    for (int i = 0; i < GetParam(); ++i)
    {
        Advance(8000);
        EXPECT_EQ(StlCmd::cmdConnect, TakeOne().m_cmd);
    }
    PeerSends(Wire(c_peer, c_srvSession, 0, StlCmd::cmdConnected));
    ASSERT_EQ(Events{"Connected"}, m_owner.Events());
    m_owner.Clear();
    Room(false);
    Advance(12000);
    EXPECT_EQ(1u, m_log.Count("FsmWarning", "Ping withheld: the transport has no room for it"));
    Advance(6999);
    EXPECT_TRUE(m_owner.Events().empty());
    EXPECT_EQ("stConnected", State());
    Advance(1);
    EXPECT_EQ(Events{"Disc:dcPingWithheld"}, m_owner.Events());
    EXPECT_EQ(1u, m_log.Count("FsmWarning", "No ping went for 19000ms: the peer's ping watch ran out"));
    EXPECT_EQ(1u, m_log.Count("Info", "Close session: dcPingWithheld"));
    EXPECT_EQ(1u, m_log.Count("FsmWarning", "Connect withheld: the transport has no room for it"));
    EXPECT_TRUE(TakeSent().empty());

    Room(true);
    Settle();  // the withheld attempt goes the moment there is room
    const StlPacket connect = TakeOne();
    EXPECT_EQ(StlCmd::cmdConnect, connect.m_cmd);
    EXPECT_NE(oldSession, connect.m_sessionId);
    EXPECT_EQ("stWaitConnected", State());
}

INSTANTIATE_TEST_SUITE_P(LostConnects, StlClientWithheldPingTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Lost" + std::to_string(info.param);
                         });

// With a ping period shorter than the reply time-out a ping may go between withheld ones: the
// peer's watch starts again from it, and so does the client's (11 s watch, 0.55 s margin).
TEST_F(StlClientTest, APingThatGoesBetweenWithheldOnesRestartsThePeersWatch)
{
    StlConnectionParam param = ClientParam();
    param.pingIntervalMs = 3000;
    Connect(param);
    Run([&]() { m_channel->A().SetRoomForOwnPacket(false); });
    Advance(3000);  // withheld: the watch would run out at 10450
    Advance(3000);  // withheld again
    EXPECT_TRUE(TakeSent().empty());
    Run([&]() { m_channel->A().SetRoomForOwnPacket(true); });
    Settle();  // the withheld ping goes at once, at 6000
    EXPECT_EQ(StlCmd::cmdPing, TakeOne().m_cmd);
    PeerSends(Next(StlCmd::cmdPong));
    Run([&]() { m_channel->A().SetRoomForOwnPacket(false); });
    for (int i = 0; i < 3; ++i)
        Advance(3000);  // 9000 to 15000: withheld
    Advance(1449);
    EXPECT_TRUE(m_owner.Events().empty()) << "past the first watch, within the second";
    Advance(1);  // 6000 + 10450
    EXPECT_EQ(Events{"Disc:dcPingWithheld"}, m_owner.Events());
    EXPECT_EQ(1u, m_log.Count("FsmWarning", "No ping went for 10450ms: the peer's ping watch ran out"));
}

// A ping withheld for want of room goes the moment the transport has room again, not a period
// later: the peer's watch (20 s from the last ping it took) starts again from it, so a host that
// takes nothing for 17 s keeps the session, and the periods go on as before.
TEST_F(StlClientTest, AWithheldPingGoesTheMomentThereIsRoomAgain)
{
    Connect();
    Run([&]() { m_channel->A().SetRoomForOwnPacket(false); });
    Advance(12000);
    EXPECT_EQ(1u, m_log.Count("FsmWarning", "Ping withheld: the transport has no room for it"));
    Advance(5000);
    EXPECT_TRUE(TakeSent().empty());
    Run([&]() { m_channel->A().SetRoomForOwnPacket(true); });
    Settle();
    EXPECT_EQ(StlCmd::cmdPing, TakeOne().m_cmd) << "at 17 s, with no time moved on";
    EXPECT_EQ(1u, m_log.Count("FsmEv", "The transport has room again: the withheld ping goes"));
    PeerSends(Next(StlCmd::cmdPong));
    Advance(3000);  // 20 s: past the watch counted from the connect
    EXPECT_TRUE(m_owner.Events().empty());
    EXPECT_EQ("stConnected", State());
    Advance(4000);  // 24 s: the periods go on as before
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(StlCmd::cmdPing, TakeOne().m_cmd);
        PeerSends(Next(StlCmd::cmdPong));
        Advance(12000);
    }
    EXPECT_TRUE(m_owner.Events().empty());
}

// Room that comes back when nothing waits sends nothing; room that comes back during a reply
// time-out sends the withheld connect attempt (both copies when the peer may hold a stale
// session) and its reply time-out starts from it.
TEST_F(StlClientTest, AWithheldConnectAttemptGoesWithItsCopiesTheMomentThereIsRoom)
{
    Run([&]() { m_channel->A().SetRoomForOwnPacket(false); });
    Create(ClientParam());
    Run([&]() { m_conn->ExpectStalePeerSession(); });
    EXPECT_EQ(1u, m_log.Count("FsmWarning", "Connect withheld: the transport has no room for it"));
    Advance(3000);
    EXPECT_TRUE(TakeSent().empty());
    Run([&]() { m_channel->A().SetRoomForOwnPacket(true); });
    Settle();
    const std::vector<StlPacket> sent = TakeSent();
    ASSERT_EQ(1u, sent.size()) << "the session began before the stale peer was expected";
    EXPECT_EQ(StlCmd::cmdConnect, sent[0].m_cmd);
    Advance(7999);
    EXPECT_TRUE(TakeSent().empty()) << "the reply time-out counts from the attempt that went";
    Advance(1);
    EXPECT_EQ(StlCmd::cmdConnect, TakeOne().m_cmd);
    Run([&]() {
        m_channel->A().SetRoomForOwnPacket(false);
        m_channel->A().SetRoomForOwnPacket(true);
    });
    Settle();
    EXPECT_TRUE(TakeSent().empty()) << "nothing waited";

    // A new session for a peer that may hold the old one: both copies wait, then go together.
    Run([&]() {
        m_channel->A().SetRoomForOwnPacket(false);
        m_channel->A().LinkDown(L"down");
    });
    Settle();
    Run([&]() {
        m_conn->ExpectStalePeerSession();
        m_channel->A().LinkUp();
    });
    Settle();
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(1u, m_log.Count("FsmEv", "The peer may hold a stale session: cmdConnect goes twice at once"));
    Run([&]() { m_channel->A().SetRoomForOwnPacket(true); });
    Settle();
    const std::vector<StlPacket> copies = TakeSent();
    ASSERT_EQ(2u, copies.size());
    EXPECT_EQ(StlCmd::cmdConnect, copies[0].m_cmd);
    EXPECT_EQ(StlCmd::cmdConnect, copies[1].m_cmd);
    EXPECT_EQ(copies[0].m_sessionId, copies[1].m_sessionId);
}

// Data the owner sends once the watch is over, before its timer has ended the session (both in
// one message of the connection's thread), goes nowhere: the peer has ended that session. One
// warning; then the timer ends the session.
TEST_F(StlClientTest, DataSentAfterThePeersWatchRanOutIsDroppedAndTheSessionEnds)
{
    Connect();
    Run([&]() { m_channel->A().SetRoomForOwnPacket(false); });
    Advance(12000);
    Run([&]() {
        m_conn->Send(Filled(10, 1));  // within the watch: it goes
        m_tick.Advance(7000);
        m_conn->Send(Filled(10, 2));
        m_conn->Send(Filled(10, 3));
    });
    const std::vector<StlPacket> sent = TakeSent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(Hex(Filled(10, 1)), Hex(sent[0].m_data));
    EXPECT_EQ(1u, m_log.Count("Warning", "User SendData after the peer's ping watch ran out. Dropped."));
    Advance(0);
    EXPECT_EQ(Events{"Disc:dcPingWithheld"}, m_owner.Events());
    EXPECT_TRUE(TakeSent().empty());
}

namespace
{
    class StlClientDownTest : public StlEngineFixture
    {
    protected:
        StlClientDownTest() { m_linkUp = false; }
    };
}

TEST_F(StlClientDownTest, OverADisconnectedTransportNothingIsSentUntilOnConnected)
{
    Create(ClientParam());
    EXPECT_EQ("stWaitTranspCli", State());
    Advance(20000);
    EXPECT_TRUE(TakeSent().empty());
    Run([&]() {
        m_channel->A().LinkUp();
        m_channel->B().LinkUp();
    });
    Settle();
    EXPECT_EQ(StlCmd::cmdConnect, TakeOne().m_cmd);
    EXPECT_EQ("stWaitConnected", State());
}

TEST(StlConnectionDeathTest, BrokenContractsAreFatal)
{
    EXPECT_DEATH(
        {
            iCore::MsgThread thread("Death");
            RecordingOwner owner;
            CaptureLog log;
            iCoreTest::OnThread(thread, [&]() {
                MemoryChannel channel(false);
                StlConnection conn(ClientParam(), log.Node(), owner, channel.A());
                conn.GetRawPacketToSend(Filled(1, 1));
            });
        },
        "m_currSession");
    EXPECT_DEATH(
        {
            iCore::MsgThread thread("Death");
            RecordingOwner owner;
            CaptureLog log;
            StlConnectionParam param = ClientParam();
            param.maxPacketSize = 0;
            iCoreTest::OnThread(thread, [&]() {
                MemoryChannel channel(false);
                StlConnection conn(param, log.Node(), owner, channel.A());
            });
        },
        "param.IsValid\\(\\)");
}
