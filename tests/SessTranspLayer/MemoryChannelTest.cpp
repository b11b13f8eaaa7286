// The in-memory packet channel: delivery in order and from messages, links going down and up,
// the send hook, injected chunks, and a client and a server on two threads.
#include <gtest/gtest.h>

#include <atomic>

#include "SessTranspLayer/MemoryChannel.h"
#include "SessTranspLayer/StlConnection.h"
#include "StlTestHelpers.h"
#include "iCore/iCoreTestHelpers.h"

using namespace SessTranspLayer;
using namespace StlTest;

namespace
{
    // Records chunks and events; tells whether a callback came from inside the test's own call.
    class Recorder : public IStlTransport2Owner
    {
    public:
        void OnConnected() override { m_events.push_back(m_inCall ? "OnConnected inside" : "OnConnected"); }
        void OnError(const std::wstring& text) override
        {
            // The text is narrowed character by character, which keeps plain ASCII such as "cut"
            // intact.
            m_events.push_back(std::string(m_inCall ? "OnError inside " : "OnError ") + std::string(text.begin(), text.end()));
        }
        void OnDataReceived(const Utils::ByteArray& data) override
        {
            m_events.push_back((m_inCall ? "Data inside " : "Data ") + Hex(data));
        }

        // True only while the fn passed to Call runs, so a callback that sees it set was made
        // synchronously from within that fn.
        bool m_inCall = false;
        std::vector<std::string> m_events;
    };

    class MemoryChannelTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Run([&]() {
                m_channel = std::make_unique<MemoryChannel>();
                m_channel->A().SetUser(m_a);
                m_channel->B().SetUser(m_b);
            });
        }
        // The channel is destroyed on m_thread, where it was created and used, while both
        // recorders still exist.
        void TearDown() override { Run([&]() { m_channel.reset(); }); }

        // fn runs as one call of the test; callbacks from inside it are marked.
        void Call(const std::function<void ()>& fn)
        {
            Run([&]() {
                m_a.m_inCall = m_b.m_inCall = true;
                fn();
                m_a.m_inCall = m_b.m_inCall = false;
            });
            // Callbacks are expected only after fn has returned. Several rounds leave room for a
            // handled message that posts another one before the test looks at the events.
            for (int i = 0; i < 4; ++i)
                iCoreTest::Flush(m_thread);
        }

        // Runs fn on the channel's thread without marking it. Callers capture locals by reference
        // and read the results right after, so this relies on OnThread returning only once fn is
        // done.
        void Run(const std::function<void ()>& fn) { iCoreTest::OnThread(m_thread, fn); }

        Recorder m_a;
        Recorder m_b;
        // Declared after the recorders, so it is destroyed before them and no callback can outlive
        // its target.
        iCore::MsgThread m_thread{"MemChan"};
        std::unique_ptr<MemoryChannel> m_channel;
    };
}

TEST_F(MemoryChannelTest, PiecesArriveInOrderOneChunkEachAndNeverFromInsideSend)
{
    Call([&]() {
        m_channel->A().Send(Bytes({1}));
        m_channel->A().Send(Bytes({2, 2}));
        m_channel->B().Send(Bytes({3}));
        // Inject hands the bytes to A's own user, as if they had come from B; B sees nothing of
        // them.
        m_channel->A().Inject(Bytes({4}));
    });
    // Two sends give two entries, not one joined "01 02 02", and the missing "inside" shows that
    // delivery waited until the call was over.
    EXPECT_EQ((std::vector<std::string>{"Data 01", "Data 02 02"}), m_b.m_events);
    EXPECT_EQ((std::vector<std::string>{"Data 03", "Data 04"}), m_a.m_events);  // in call order
    Run([&]() {
        EXPECT_EQ(2u, m_channel->A().SentPieces());
        // 1 + 2 bytes from the two sends; the injected byte is not counted.
        EXPECT_EQ(3u, m_channel->A().SentBytes());
    });
}

TEST_F(MemoryChannelTest, LinkDownDropsBothWaysAndTellsTheUserLater)
{
    Call([&]() {
        // Whether a piece is dropped is decided on arrival, so this one is lost although the link
        // was up when it was sent.
        m_channel->A().Send(Bytes({1}));  // queued before the link goes down
        m_channel->B().LinkDown(L"cut");
        m_channel->A().Send(Bytes({2}));
        m_channel->B().Send(Bytes({3}));
    });
    EXPECT_EQ((std::vector<std::string>{"OnError cut"}), m_b.m_events);
    EXPECT_TRUE(m_a.m_events.empty());
    Run([&]() {
        EXPECT_FALSE(m_channel->B().IsConnected());
        // Only B's end went down: A stays connected and its user hears nothing.
        EXPECT_TRUE(m_channel->A().IsConnected());
        EXPECT_EQ(3u, m_channel->B().DroppedPieces());  // two arrivals refused, one send refused
    });

    Call([&]() { m_channel->B().LinkUp(); });
    Call([&]() { m_channel->A().Send(Bytes({5})); });
    // The pieces dropped earlier are not replayed after LinkUp; only the new one arrives.
    EXPECT_EQ((std::vector<std::string>{"OnError cut", "OnConnected", "Data 05"}), m_b.m_events);
}

TEST_F(MemoryChannelTest, SendHookChangesOrDropsPieces)
{
    Call([&]() {
        // The hook edits the piece in place, and its result decides whether it goes: {1} is
        // dropped, {1, 2} leaves as ee 02.
        m_channel->A().SetSendHook([](Utils::ByteArray& piece) {
            if (piece.Size() == 1)
                return false;
            piece.GetDataForWrite()[0] = 0xEE;
            return true;
        });
        m_channel->A().Send(Bytes({1}));
        m_channel->A().Send(Bytes({1, 2}));
    });
    EXPECT_EQ((std::vector<std::string>{"Data ee 02"}), m_b.m_events);
}

TEST(MemoryChannelThreadsTest, ClientAndServerOnTwoThreads)
{
    CaptureLog log;
    RecordingOwner cliOwner;
    RecordingOwner srvOwner;
    iCore::MsgThread cliThread("Cli");
    iCore::MsgThread srvThread("Srv");
    auto channel = std::make_unique<MemoryChannel>(cliThread, srvThread);
    std::unique_ptr<StlConnection> cli;
    std::unique_ptr<StlConnection> srv;
    StlConnectionParam sp;
    sp.role = StlConnectionParam::RoleServer;
    // The server comes first, so B already has a user when the client, on creation, sends its
    // cmdConnect.
    iCoreTest::OnThread(srvThread, [&]() { srv = std::make_unique<StlConnection>(sp, log.Node(), srvOwner, channel->B()); });
    iCoreTest::OnThread(cliThread, [&]() {
        cli = std::make_unique<StlConnection>(StlConnectionParam(), log.Node(), cliOwner, channel->A());
    });
    // Wait for the handshake on both sides, because a Send outside a session is dropped.
    ASSERT_TRUE(iCoreTest::WaitFor([&]() { return cliOwner.Events().size() == 1 && srvOwner.Events().size() == 1; }));

    // Both sides send at once.
    iCoreTest::OnThread(cliThread, [&]() {
        // i stays below 200, so the cast to a byte loses nothing and no two messages share a fill
        // argument; the comparison below can thus notice a lost, repeated or swapped message.
        for (int i = 0; i < 200; ++i)
            cli->Send(Filled(3000, static_cast<unsigned char>(i)));
    });
    iCoreTest::OnThread(srvThread, [&]() {
        for (int i = 0; i < 200; ++i)
            srv->Send(Filled(100, static_cast<unsigned char>(i)));
    });
    ASSERT_TRUE(iCoreTest::WaitFor([&]() { return srvOwner.Data().size() == 200 && cliOwner.Data().size() == 200; }));
    const std::vector<Utils::ByteArray> got = srvOwner.Data();
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(Hex(Filled(3000, static_cast<unsigned char>(i))), Hex(got[static_cast<std::size_t>(i)]));

    channel.reset();  // cut and destroyed on the two threads while both connections are alive
    // Each connection is destroyed on the thread that created it.
    iCoreTest::OnThread(cliThread, [&]() { cli.reset(); });
    iCoreTest::OnThread(srvThread, [&]() { srv.reset(); });
    // Taking the channel away raised nothing.
    const std::vector<std::string> events = cliOwner.Events();
    // One Connected plus 200 data events; a disconnect reported when the channel went away would
    // make it 202.
    ASSERT_EQ(201u, events.size());
    EXPECT_EQ("Connected", events[0]);
    EXPECT_EQ("Data:100", events[200]);
    EXPECT_EQ(201u, srvOwner.Events().size());
}
