// The transport between this process and a peer process (shmem_peer, which echoes what it
// receives): data both ways, each side ending the other, a killed peer timing out, and a segment
// left behind by a killed server cleaned and made again. Both processes run on real time with a
// short poll interval; the test only waits, with a limit, for what it expects to see.
#include <gtest/gtest.h>

#include "QtSharedMemTransp/SegmentPeek.h"
#include "QtSharedMemTransp/ShmTestHelpers.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/MsgThreadHelpers.h"
#include "TestSupport/WaitHelpers.h"
#include "iCore/MsgThread.h"

using namespace ShmTest;

namespace
{
    constexpr int c_pollMs = 5;

    // The peer process, its standard output read line by line.
    class PeerProcess : public TestSupport::ChildProcess
    {
    public:
        PeerProcess(const char* role, const std::wstring& name)
            : ChildProcess(BV_SHMEM_PEER, {role, QString::fromStdWString(name), QString::number(c_pollMs)})
        {
        }

        void Quit() { Write("q\n"); }
    };

    class SharedMemTwoProcessTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            TestSupport::OnThread(m_thread, [this]() { m_side.m_transp.reset(); });
            RemoveLeftLock(m_name);
        }

        template<class TProfile>
        TProfile Profile()
        {
            TProfile p;
            p.name = m_name;
            p.callback = [this](const Event& e) { m_side.OnEvent(e); };
            p.pollIntervalMs = c_pollMs;
            p.discTimeoutMs = 300;
            return p;
        }

        void Start(bool server)
        {
            TestSupport::OnThread(m_thread, [&]() {
                if (server)
                    m_side.m_transp = CreateServer(Profile<ServerProfile>());
                else
                    m_side.m_transp = CreateClient(Profile<ClientProfile>());
            });
        }

        bool WaitEvent(const std::string& item)
        {
            return TestSupport::WaitFor([&]() {
                const std::vector<std::string> e = m_side.Events();
                return std::find(e.begin(), e.end(), item) != e.end();
            }, TestSupport::c_childLimit);
        }

        // This side as client of a peer server, both connected.
        void ConnectToPeerServer(PeerProcess& peer)
        {
            ASSERT_EQ(peer.Line(), "ready");
            Start(false);
            ASSERT_TRUE(WaitEvent("State:Connected"));
            ASSERT_EQ(peer.Line(), "state: Connected");
        }

        std::wstring m_name = UniqueName("procs");
        iCore::MsgThread m_thread{"ShmProcTest"};
        Side m_side;
    };
}

TEST_F(SharedMemTwoProcessTest, DataGoesThereAndBackAndAQuittingPeerDisconnectsThisSide)
{
    PeerProcess peer("server", m_name);
    ASSERT_NO_FATAL_FAILURE(ConnectToPeerServer(peer));

    // More than the rings hold, in pieces of several sizes; the peer sends it all back.
    const std::string all = Pattern(100000, 7);
    TestSupport::OnThread(m_thread, [&]() {
        for (std::size_t off = 0, n = 1; off < all.size(); off += n, n = n * 3 % 9001 + 1)
            m_side.m_transp->Send(Bytes(all.substr(off, n)));
    });
    ASSERT_TRUE(TestSupport::WaitFor([&]() { return m_side.Received().size() >= all.size(); },
                                     TestSupport::c_childLimit));
    EXPECT_TRUE(m_side.Received() == all);

    peer.Quit();
    EXPECT_EQ(peer.ExitCode(), 0);
    EXPECT_TRUE(WaitEvent("State:Disconnected; Disc by header value"));
}

TEST_F(SharedMemTwoProcessTest, ThisSideGoingEndsAPeerClient)
{
    Start(true);
    PeerProcess peer("client", m_name);
    ASSERT_EQ(peer.Line(), "ready");
    ASSERT_EQ(peer.Line(), "state: Connected");
    ASSERT_TRUE(WaitEvent("State:Connected"));

    TestSupport::OnThread(m_thread, [this]() { m_side.m_transp.reset(); });
    EXPECT_EQ(peer.Line(), "state: Disconnected; Disc by header value");
    EXPECT_EQ(peer.ExitCode(), 0);
}

// The segment API's system semaphore of the name, which anyone may make first and hold, is not
// used: held at 0 while a peer client attaches to this side's segment, it stops neither side.
TEST_F(SharedMemTwoProcessTest, ASemaphoreOfTheNameHeldElsewhereStopsNeitherSide)
{
    Start(true);
    QSystemSemaphore held(QString::fromStdWString(m_name), 0, QSystemSemaphore::Create);
    ASSERT_EQ(held.error(), QSystemSemaphore::NoError) << held.errorString().toStdString();
    PeerProcess peer("client", m_name);
    ASSERT_EQ(peer.Line(), "ready");
    ASSERT_EQ(peer.Line(), "state: Connected");
    ASSERT_TRUE(WaitEvent("State:Connected"));
    peer.Quit();
    EXPECT_EQ(peer.ExitCode(), 0);
}

TEST_F(SharedMemTwoProcessTest, AKilledPeerTimesOut)
{
    PeerProcess peer("server", m_name);
    ASSERT_NO_FATAL_FAILURE(ConnectToPeerServer(peer));
    peer.Kill();
    EXPECT_TRUE(WaitEvent("State:Disconnected; Disc timeout"));
}

TEST_F(SharedMemTwoProcessTest, ASegmentLeftByAKilledServerIsCleanedAndMadeAgain)
{
    {
        PeerProcess peer("server", m_name);
        ASSERT_EQ(peer.Line(), "ready");
        peer.Kill();  // no destructor runs: the segment stays, with no process attached
    }
    // Looked at without attaching (attaching and detaching again would remove it).
    EXPECT_EQ(Attachments(m_name), 0);

    Start(true);
    EXPECT_TRUE(m_side.Events().empty());
    EXPECT_EQ(Attachments(m_name), 1);
    PeerProcess client("client", m_name);
    ASSERT_EQ(client.Line(), "ready");
    EXPECT_EQ(client.Line(), "state: Connected");
    EXPECT_TRUE(WaitEvent("State:Connected"));
    client.Quit();
    EXPECT_EQ(client.ExitCode(), 0);
}

TEST_F(SharedMemTwoProcessTest, APeerClientWithoutAServerEndsWithTheAttachError)
{
    PeerProcess client("client", m_name);
    ASSERT_EQ(client.Line(), "ready");
    EXPECT_EQ(client.Line(), "state: Error; unable to attach to memory, name '" + Narrow(m_name) +
                                 "': QSharedMemory::handle:: UNIX key file doesn't exist");
    EXPECT_EQ(client.ExitCode(), 1);
}
