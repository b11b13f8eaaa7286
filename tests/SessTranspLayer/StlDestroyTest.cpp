// Destroying a connection in any state stops every timer it armed, sends nothing and tells the
// owner nothing, not even what was already on its way (a Connected waiting in the queue).
#include "StlEngineFixture.h"

#include "iCore/MsgThreadFn.h"

using namespace SessTranspLayer;
using namespace StlTest;

namespace
{
    const unsigned long long c_destroyPeer = 0x5150ull;
    const unsigned int c_peerSession = 31;

    class StlDestroyTest : public StlEngineFixture
    {
    protected:
        std::size_t ListedTimers()
        {
            return m_thread.GetTimerThread().ListSnapshot().size();
        }

        std::size_t SentChunks()
        {
            std::size_t n = 0;
            Run([&]() { n = m_peer.m_chunks.size(); });
            return n;
        }

        Utils::ByteArray FromPeer(unsigned short num, StlCmd::EnumType cmd, const Utils::ByteArray& data = {})
        {
            return Wire(c_destroyPeer, c_peerSession, num, cmd, data);
        }

        // A client in session with the peer, whose next packet is number 1.
        void ConnectClient()
        {
            Create(ClientParam());
            TakeOne();
            PeerSends(FromPeer(0, StlCmd::cmdConnected));
            ASSERT_EQ(std::vector<std::string>{"Connected"}, m_owner.Events());
        }

        // Destroys the connection; then time runs far past every deadline it had.
        void DestroyAndWait()
        {
            const std::vector<std::string> heard = m_owner.Events();
            const std::size_t sent = SentChunks();
            ASSERT_GT(ListedTimers(), m_timersBefore) << "the state armed no timer";
            Run([&]() { m_conn.reset(); });
            Settle();
            EXPECT_EQ(m_timersBefore, ListedTimers());
            for (int i = 0; i < 3; ++i)
                Advance(60000);
            EXPECT_EQ(heard, m_owner.Events());
            EXPECT_EQ(sent, SentChunks());
        }

        void SetUp() override
        {
            StlEngineFixture::SetUp();
            m_timersBefore = ListedTimers();
        }

        std::size_t m_timersBefore = 0;
    };
}

TEST_F(StlDestroyTest, ClientWaitingForTheReply)
{
    Create(ClientParam());
    EXPECT_EQ("stWaitConnected", State());
    DestroyAndWait();
}

TEST_F(StlDestroyTest, ClientWaitingForAPongWithAPacketHalfReceived)
{
    ConnectClient();
    Advance(12000);
    EXPECT_EQ(StlCmd::cmdPing, TakeOne().m_cmd);
    PeerSends(Slice(FromPeer(1, StlCmd::cmdData, Filled(100, 1)), 0, 50));  // the fragment timer runs
    DestroyAndWait();
}

TEST_F(StlDestroyTest, ClientWaitingForTheAnswerToItsDisconnect)
{
    ConnectClient();
    Run([&]() { m_conn->Disconnect(); });
    Settle();
    EXPECT_EQ("stWaitDisc", State());
    DestroyAndWait();
}

TEST_F(StlDestroyTest, ServerWatchingForPings)
{
    Create(ServerParam());
    PeerSends(FromPeer(0, StlCmd::cmdConnect));
    EXPECT_EQ("stConnected", State());
    DestroyAndWait();
}

// The reply and data arrive in one chunk; the connection goes before its posted Connected runs.
TEST_F(StlDestroyTest, ClientWithConnectedAndDataStillQueuedForTheOwner)
{
    Create(ClientParam());
    TakeOne();
    std::string stateAtDestruction;
    Run([&]() {
        m_channel->A().Inject(Concat({FromPeer(0, StlCmd::cmdConnected), FromPeer(1, StlCmd::cmdData, Filled(5, 5))}));
        // Queued behind the delivery, ahead of what the delivery posts.
        iCore::MsgThreadFn(m_thread, [&]() {
            stateAtDestruction = m_conn->StateName();
            m_conn.reset();
        });
    });
    Settle();
    EXPECT_EQ("stConnected", stateAtDestruction);
    EXPECT_TRUE(m_owner.Events().empty());
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(m_timersBefore, ListedTimers());
}
