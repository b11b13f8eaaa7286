// The shared-memory self-test entry mode ("SharedMemTranspTest") run as a user runs it: through the
// entry-mode launcher in debug mode, each side a child process whose standard input and output are
// pipes. Two launchers talk to each other; or one launcher talks to this process, which plays the
// other side on the wire (it reads the launcher's packets and sends packets of its own choosing).
// Every wait is for an output line or a state, with a child program's limit (TestSupport/ChildProcess.h).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <regex>

#include <QDir>

#include "BvLogV2/LogInstance.h"
#include "MbProtocol/MbProto.h"
#include "MbProtocol/Packet.h"
#include "QtSharedMemTransp/SegmentPeek.h"
#include "QtSharedMemTransp/SharedMemTestPacket.h"
#include "QtSharedMemTransp/SharedMemTransp.h"
#include "QtSharedMemTransp/SharedMemTranspTestEntry.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/MsgThreadHelpers.h"
#include "TestSupport/WaitHelpers.h"
#include "Utils/StringUtils.h"
#include "VMware/Module/LauncherFixture.h"

using namespace QtSharedMemTransp;
using namespace QtSharedMemTransp::SelfTest;
using TestSupport::ChildProcess;

namespace
{
    const std::chrono::seconds c_statsLimit(40);  // the first statistics line comes after 15 s

    std::string UniqueName(const std::string& what)
    {
        static int counter = 0;
        return "BvShmSelfTest_" + std::to_string(getpid()) + "_" + what + "_" +
               std::to_string(counter++);
    }

    // Whether a server has made the segment and written its header: a user starts the client after
    // that. Looked at from outside the segment API, which the server does not see.
    bool ServerReady(const std::string& name)
    {
        return TestSupport::WaitFor([&]() { return ShmTest::HeaderWritten(Utils::LocaleStringToUnicode(name)); },
                                    TestSupport::c_childLimit);
    }

    bool IsStateLine(const std::string& line) { return line.rfind("state: ", 0) == 0; }

    // "recv packets <n>, size <s>; send packets <m>, size <t>" with packets both ways.
    bool IsBusyStatsLine(const std::string& line)
    {
        static const std::regex c_busy(R"(recv packets [1-9][0-9]*, size [0-9.]+[KMGTP]?; )"
                                       R"(send packets [1-9][0-9]*, size [0-9.]+[KMGTP]?)");
        return std::regex_match(line, c_busy);
    }

    bool AnyWrongNumber(const ChildProcess& side)
    {
        for (const std::string& line : side.Lines())
        {
            if (line.rfind("Recv", 0) == 0)
                return true;
        }
        return false;
    }

    // This process as the server side of the test on the wire: what the launcher sends is decoded
    // and kept; what it is sent is chosen by the test.
    class WirePeer
    {
    public:
        struct Received
        {
            std::int32_t num;
            int isRequest;
            std::size_t size;
            bool oneByte;  // every payload byte the same
        };

        explicit WirePeer(const std::string& name)
        {
            TestSupport::OnThread(m_thread, [this, name]() {
                m_proto = std::make_unique<Proto>(true, m_log, [this](const Utils::ByteArray& d) { m_transp->Send(d); },
                                                  [this](const MbProtocol::Packet& p) { return OnPacket(p); });
                ServerProfile p;
                p.name = Utils::LocaleStringToUnicode(name);
                p.callback = [this](const Event& e) { OnEvent(e); };
                p.pollIntervalMs = 5;
                // No time-out of the launcher's side here: a loaded machine may hold it back for seconds.
                p.discTimeoutMs = static_cast<int>(std::chrono::milliseconds(TestSupport::c_childLimit).count());
                m_transp = CreateServer(p);
            });
        }

        ~WirePeer()
        {
            TestSupport::OnThread(m_thread, [this]() {
                m_transp.reset();
                m_proto.reset();
            });
        }

        bool WaitState(Status::State state)
        {
            return TestSupport::WaitFor([&]() {
                std::lock_guard<std::mutex> lock(m_mutex);
                return m_state == state;
            }, TestSupport::c_childLimit);
        }

        std::vector<Received> WaitPackets(std::size_t count)
        {
            TestSupport::WaitFor([&]() {
                std::lock_guard<std::mutex> lock(m_mutex);
                return m_packets.size() >= count;
            }, TestSupport::c_childLimit);
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_packets;
        }

        // Test packets with these numbers, one send each.
        void SendNumbers(const std::vector<std::int32_t>& numbers)
        {
            TestSupport::OnThread(m_thread, [&]() {
                for (std::int32_t n : numbers)
                {
                    TestPacket packet;
                    packet.m_packetNum = n;
                    packet.m_payload = Utils::ByteArray(1000, 0x5A, 0);
                    m_proto->Send(c_packetContext, c_packetContext, packet);
                }
            });
        }

        // A packet as the server's endpoint frames it, then changed by 'spoil'.
        template<class TMessage>
        void SendSpoilt(const TMessage& message, const std::function<void (Utils::ByteArray&)>& spoil)
        {
            MbProtocol::PackHeader header;
            header.isRequest = 0;
            header.cmd = 0;
            header.contextToDispatch = c_packetContext;
            header.contextToReply = c_packetContext;
            header.ver = c_protoVersion;
            Utils::ByteArray bytes = MbProtocol::MakePacket(header, message);
            spoil(bytes);
            TestSupport::OnThread(m_thread, [&]() { m_transp->Send(bytes); });
        }

    private:
        using Proto = MbProtocol::MbProto<c_protoVersion, RequestList, RespList>;

        void OnEvent(const Event& e)
        {
            if (const Event::Data* data = boost::get<Event::Data>(&e))
                m_proto->PutData(data->data);
            if (!boost::get<Event::StateChanged>(&e))
                return;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_state = m_transp->GetStatus().state;
        }

        bool OnPacket(const MbProtocol::Packet& packet)
        {
            const boost::shared_ptr<TestPacket> p = packet.As<TestPacket>();
            const Utils::ByteArray& payload = p->m_payload;
            const bool oneByte = payload.Size() > 0 &&
                std::all_of(payload.GetData(), payload.GetData() + payload.Size(),
                            [&](Platform::byte b) { return b == payload.GetData()[0]; });
            std::lock_guard<std::mutex> lock(m_mutex);
            m_packets.push_back(Received{p->m_packetNum, packet.Header().isRequest, payload.Size(), oneByte});
            return true;
        }

        iCore::MsgThread m_thread{"ShmSelfTestPeer"};
        BvLogV2::Log m_log{BvLogV2::RootNode(), "ShmSelfTestPeer", true};
        std::unique_ptr<Proto> m_proto;
        std::unique_ptr<ITransp> m_transp;
        std::mutex m_mutex;
        Status::State m_state = Status::Initial;
        std::vector<Received> m_packets;
    };

    // A message the test lists do not know how to read as a test packet (a text where the number
    // belongs).
    class NotATestPacket : public MbProtocol::MetaObject
    {
    public:
        NotATestPacket() { Clear(); }
        std::string m_text;
        BV_META_FIELDS(m_text)
    };

    // The launcher's folder in debug mode. Runs that end on their own have a temporary folder of
    // their own; the sides that talk to each other or to this process keep this process's temporary
    // folder (the segment's key file lies there), where each leaves its early log file behind, named
    // with its process id: removed at the end of the test.
    class SharedMemSelfTest : public ModuleTest::LauncherFixture
    {
    protected:
        void SetUp() override
        {
            LauncherFixture::SetUp();
            DebugMode();
        }

        void TearDown() override
        {
            m_client.reset();
            m_peer.reset();
            ShmTest::RemoveLeftLock(Utils::LocaleStringToUnicode(m_name));
            QDir tmp(QDir::tempPath());
            for (qint64 pid : m_pids)
            {
                const QString id = QString("_pid%1").arg(pid);
                for (const QString& file : tmp.entryList({"log_*" + id + ".log", "log_*" + id + "(*).log"}, QDir::Files))
                    tmp.remove(file);
            }
        }

        ModuleTest::EmulatorRun RunMode(const std::vector<std::string>& args) const
        {
            return Run(ModuleTest::Concat({"/entry", "SharedMemTranspTest"}, args));
        }

        // A side of the test with piped input and output.
        std::unique_ptr<ChildProcess> Start(const std::string& isServer)
        {
            auto side = std::make_unique<ChildProcess>(
                Launcher(), QStringList{"/entry", "SharedMemTranspTest", QString::fromStdString(isServer),
                                        QString::fromStdString(m_name)});
            m_pids.push_back(side->Pid());
            return side;
        }

        // A launcher client attached to a wire peer of this process; both connected.
        void ConnectClient(const char* flag)
        {
            m_peer = std::make_unique<WirePeer>(m_name);
            m_client = Start(flag);
            ASSERT_EQ(m_client->Line(), "state: Connected");
            ASSERT_TRUE(m_peer->WaitState(Status::Connected));
        }

        std::string m_name = UniqueName("run");
        std::vector<qint64> m_pids;
        std::unique_ptr<WirePeer> m_peer;
        std::unique_ptr<ChildProcess> m_client;
    };
}

TEST(SharedMemSelfTestStats, AnAccumulatorReadsAsItsCountAndItsTotalWithAUnit)
{
    const struct
    {
        std::vector<int> sizes;
        const char* text;
    } cases[] = {
        {{}, "(empty)"},
        {{1000}, "packets 1, size 1000"},
        {{1023, 1}, "packets 2, size 1.0K"},
        {{1024, 512}, "packets 2, size 1.5K"},
        {std::vector<int>(10, 4096), "packets 10, size 40.0K"},
        {std::vector<int>(3, 1 << 30), "packets 3, size 3.0G"},
    };
    for (const auto& c : cases)
    {
        SizeStat stat;
        for (int size : c.sizes)
            stat.Add(size);
        EXPECT_EQ(StatText(stat), c.text);
    }
}

// Wrong, missing and surplus arguments: EntryArgumentsTest.cpp.

TEST_F(SharedMemSelfTest, AClientWithoutAServerPrintsTheAttachErrorAndFails)
{
    for (const char* flag : {"false", "0", "f"})
    {
        const ModuleTest::EmulatorRun run = RunMode({flag, m_name});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out, "state: Error; unable to attach to memory, name '" + m_name +
                               "': QSharedMemory::handle:: UNIX key file doesn't exist\n")
            << flag;
    }
}

// The whole test as a user runs it: a server, a client, statistics from both, a key on one side.
TEST_F(SharedMemSelfTest, TwoSidesExchangeUntilAKeyEndsOneAndTheOtherSeesTheDisconnect)
{
    const std::unique_ptr<ChildProcess> server = Start("true");
    ASSERT_TRUE(ServerReady(m_name)) << server->Line(std::chrono::milliseconds(0));
    const std::unique_ptr<ChildProcess> client = Start("false");
    ASSERT_EQ(client->Line(), "state: Connected");
    ASSERT_EQ(server->Line(), "state: Connected");

    // The first statistics line of each side, with packets both ways and none out of order.
    ASSERT_TRUE(server->WaitLine(IsBusyStatsLine, c_statsLimit));
    ASSERT_TRUE(client->WaitLine(IsBusyStatsLine, c_statsLimit));
    EXPECT_FALSE(AnyWrongNumber(*server));
    EXPECT_FALSE(AnyWrongNumber(*client));
    RecordProperty("server_stats", server->Lines().back());
    RecordProperty("client_stats", client->Lines().back());

    client->Write("q\n");
    EXPECT_EQ(client->ExitCode(), 0);
    EXPECT_TRUE(server->WaitLine(IsStateLine));
    EXPECT_EQ(server->Lines().back(), "state: Disconnected; Disc by header value");
    EXPECT_EQ(server->ExitCode(), 0);
    EXPECT_FALSE(AnyWrongNumber(*server));
    EXPECT_EQ(client->Line(std::chrono::milliseconds(0)), "");  // the quitting side prints nothing more
}

TEST_F(SharedMemSelfTest, ASideWhosePeerStopsDeadEndsWithTheTimeout)
{
    const std::unique_ptr<ChildProcess> server = Start("1");
    ASSERT_TRUE(ServerReady(m_name)) << server->Line(std::chrono::milliseconds(0));
    const std::unique_ptr<ChildProcess> client = Start("0");
    ASSERT_EQ(client->Line(), "state: Connected");
    ASSERT_EQ(server->Line(), "state: Connected");

    server->Kill();
    EXPECT_TRUE(client->WaitLine(IsStateLine));
    EXPECT_EQ(client->Lines().back(), "state: Disconnected; Disc timeout");
    EXPECT_EQ(client->ExitCode(), 0);
}

TEST_F(SharedMemSelfTest, PacketsOnTheWireAreNumberedInOrderWithPayloadsOfOneByte)
{
    ASSERT_NO_FATAL_FAILURE(ConnectClient("f"));

    const std::vector<WirePeer::Received> packets = m_peer->WaitPackets(30);
    ASSERT_GE(packets.size(), 30u);
    for (std::size_t i = 0; i < packets.size(); ++i)
    {
        EXPECT_EQ(packets[i].num, static_cast<std::int32_t>(i));
        EXPECT_EQ(packets[i].isRequest, 1);  // the client sends requests
        EXPECT_GE(packets[i].size, 819u);
        EXPECT_LE(packets[i].size, 6144u);
        EXPECT_TRUE(packets[i].oneByte) << i;
    }

    // This side's own packets, in order: nothing to say.
    m_peer->SendNumbers({0, 1, 2});
    m_client->Write("q\n");
    EXPECT_EQ(m_client->ExitCode(), 0);
    EXPECT_FALSE(AnyWrongNumber(*m_client));
    EXPECT_TRUE(m_peer->WaitState(Status::Disconnected));
}

TEST_F(SharedMemSelfTest, APacketOutOfOrderEndsTheTestAsAFailure)
{
    ASSERT_NO_FATAL_FAILURE(ConnectClient("0"));

    m_peer->SendNumbers({0, 1, 2, 3, 4, 6});

    EXPECT_EQ(m_client->Line(), "Recv wrong num 6, excpected 5");
    EXPECT_EQ(m_client->ExitCode(), 1);
    EXPECT_TRUE(m_peer->WaitState(Status::Disconnected));
}

TEST_F(SharedMemSelfTest, ABadPacketEndsTheTestAsAFailure)
{
    ASSERT_NO_FATAL_FAILURE(ConnectClient("false"));
    m_peer->SendNumbers({0});

    // A payload the endpoint refuses is dropped and fails the test, which goes on: the next
    // packet's number shows the gap.
    NotATestPacket notAPacket;
    notAPacket.m_text = "one";
    m_peer->SendSpoilt(notAPacket, [](Utils::ByteArray&) {});
    m_peer->SendNumbers({2});

    EXPECT_EQ(m_client->Line(), "Recv bad packet, the test fails");
    EXPECT_EQ(m_client->Line(), "Recv wrong num 2, excpected 1");
    EXPECT_EQ(m_client->ExitCode(), 1);
}

TEST_F(SharedMemSelfTest, ABadPacketFailsTheTestAlsoWhenThePeerQuitsRightAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(ConnectClient("false"));
    m_peer->SendNumbers({0});
    NotATestPacket notAPacket;
    notAPacket.m_text = "last";
    m_peer->SendSpoilt(notAPacket, [](Utils::ByteArray&) {});
    EXPECT_EQ(m_client->Line(), "Recv bad packet, the test fails");

    m_peer.reset();
    EXPECT_TRUE(m_client->WaitLine(IsStateLine));
    EXPECT_EQ(0u, m_client->Lines().back().rfind("state: Disconnected", 0)) << m_client->Lines().back();
    EXPECT_EQ(m_client->ExitCode(), 1);
}

TEST_F(SharedMemSelfTest, AHeaderThatFailsItsCheckSumEndsTheTestAsAFailure)
{
    ASSERT_NO_FATAL_FAILURE(ConnectClient("false"));
    m_peer->SendNumbers({0});

    TestPacket packet;
    packet.m_packetNum = 1;
    packet.m_payload = Utils::ByteArray(900, 1, 0);
    m_peer->SendSpoilt(packet, [](Utils::ByteArray& bytes) { bytes.GetDataForWrite()[24] ^= 0xFF; });

    EXPECT_EQ(m_client->Line(), "Recv bad stream, the test ends");
    EXPECT_EQ(m_client->ExitCode(), 1);
}
