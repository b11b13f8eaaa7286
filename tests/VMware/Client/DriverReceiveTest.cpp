// The channel driver's connection events and its receive side, against the emulated host.
#include "VMware/Client/DriverTestFixture.h"

#include <atomic>
#include <cstdlib>

#include "BvNet/NetThread.h"
#include "Utils/IBasicInterface.h"
#include "VMware/Client/DriverCore.h"

using namespace DriverTest;
using Events = std::vector<std::string>;

namespace
{
    // Plays the host's calls against the driver and checks what the transport's owner is told and
    // what is logged. A connection event or data chunk enters through the emulated host, the
    // driver posts a report to the owner's message thread, and the owner notes it as a line such
    // as "Data:1500". The fixture tests therefore call Settle before they compare the owner's
    // events, while log lines written inside the host's call can be checked at once. The later
    // tests turn to the driver's lifetime: a racing or unfinished host call, a second instance,
    // process exit and a failed start.
    class DriverReceiveTest : public DriverFixture
    {
    };

    TEST_F(DriverReceiveTest, ConnectedBeforeTheTransportIsReportedByStart)
    {
        HostEmu::Host& host = StartDriver();
        host.Connect("srv");
        // Checked before any transport exists: the driver has to remember the connection, since
        // the host reports it once and the owner learns of it only through Start.
        EXPECT_EQ(1u, m_log.Count("R.DriverCore|Info|Connection happened before listener connected"));

        CreateTransport();
        Settle();

        // The 1 says connected and the 1600 is the largest chunk the channel takes; a chunk of
        // 1601 bytes is dropped in a test below.
        EXPECT_EQ(Events{"Connected:1:1600"}, m_owner->Events());
    }

    TEST_F(DriverReceiveTest, ConnectAfterTheTransportIsPosted)
    {
        HostEmu::Host& host = StartDriver();
        CreateTransport();
        Settle();
        // Start on a closed channel reports nothing, not even a "Connected:0:0", so the events
        // below come from the host's calls alone.
        EXPECT_TRUE(m_owner->Events().empty());

        // No Settle between the three calls: each change must give a report of its own, not be
        // merged into the final state. An owner that saw only the last one would miss that the
        // connection was broken in between.
        host.Connect("srv");
        host.Disconnect();
        host.Connect("srv");
        Settle();

        EXPECT_EQ((Events{"Connected:1:1600", "Connected:0:0", "Connected:1:1600"}), m_owner->Events());
        EXPECT_EQ(0u, m_log.Count("Connection happened before listener connected"));
    }

    TEST_F(DriverReceiveTest, ConnectionEventsAreLoggedByKind)
    {
        HostEmu::HostConfig config;
        // The server name then comes without a closing zero, so the driver has to take its length
        // from the event and must not read on until it finds one.
        config.terminatedServerName = false;
        HostEmu::Host& host = StartDriver(config, true);
        host.InitEvent(CHANNEL_EVENT_INITIALIZED);
        host.Connect("unterminated-name");
        // An event kind without a text of its own is logged by its number and changes nothing
        // else.
        host.InitEvent(2);
        host.InitEvent(CHANNEL_EVENT_TERMINATED);

        EXPECT_TRUE(m_log.InOrder({"R.DriverCore|Info|ConnectionEventProc Remote side initialized",
                                   "R.DriverCore|Info|ConnectionEventProc VirtualChannelOpen 'BvHbVCh' OK, server: "
                                   "unterminated-name",
                                   "R.DriverCore|Info|ConnectionEventProc eventType: 2",
                                   "R.DriverCore|Info|ConnectionEventProc The client has been terminated"}))
            << m_log.All();
    }

    TEST_F(DriverReceiveTest, FailedOpenLeavesTheChannelClosed)
    {
        HostEmu::HostConfig config;
        config.openRc = 9;
        HostEmu::Host& host = StartDriver(config);
        // The transport is there before the connection is tried, so a report of the failed open
        // would show up in the events. The owner gets none, and the handle stays 0.
        CreateTransport();
        host.Connect("srv");
        Settle();

        EXPECT_EQ(1u, m_log.Count("R.DriverCore|Error|ConnectionEventProc VirtualChannelOpen 'BvHbVCh' failed: 9"));
        EXPECT_TRUE(m_owner->Events().empty());
        EXPECT_EQ(0u, host.OpenHandle());
    }

    TEST_F(DriverReceiveTest, ChunksOfOnePacketArriveAsOnePacket)
    {
        HostEmu::Host& host = StartConnected();
        const std::vector<std::uint8_t> packet = HostEmu::MakePacket(1500, 1);
        // 1500 bytes in pieces of 500 make three chunks, which must reach the owner as one
        // "Data:1500". The second packet just fits into one chunk of 1600.
        host.SendPacket(packet, 500);
        host.SendPacket(HostEmu::MakePacket(1600, 2), 1600);
        Settle();

        EXPECT_EQ((Events{"Connected:1:1600", "Data:1500", "Data:1600"}), m_owner->Events());
        const Utils::ByteArray first = m_owner->Packets().at(0);
        EXPECT_TRUE(std::equal(packet.begin(), packet.end(), first.GetData()));
    }

    TEST_F(DriverReceiveTest, ForeignOpenHandleIsIgnoredSilently)
    {
        HostEmu::Host& host = StartConnected();
        const std::uint8_t bytes[4] = {1, 2, 3, 4};
        // Connecting has already written log lines; clearing them lets the check for an empty log
        // prove that the two foreign chunks left no trace.
        m_log.Clear();
        host.Chunk(host.OpenHandle() + 1, bytes, 4, 4, CHANNEL_FLAG_ONLY);
        // No data at all behind a foreign handle: the handle has to be judged before the pointer
        // and the lengths are, or this would be logged as a bad chunk.
        host.Chunk(host.OpenHandle() + 1, nullptr, 0, 0, CHANNEL_FLAG_ONLY);
        Settle();

        EXPECT_EQ(1u, m_owner->Events().size());
        EXPECT_TRUE(m_log.Lines().empty()) << m_log.All();
    }

    TEST_F(DriverReceiveTest, BadChunkIsDroppedWithAnErrorAndTheNextPacketGoesOn)
    {
        HostEmu::Host& host = StartConnected();
        const std::vector<std::uint8_t> bytes(1601, 7);
        // The first chunk opens a packet of 30 bytes and brings 10. The oversized chunk is dropped
        // and takes the open packet with it, so the last chunk finds no beginning and is dropped
        // too. The 3-byte packet then starts afresh.
        host.Chunk(host.OpenHandle(), bytes.data(), 10, 30, CHANNEL_FLAG_FIRST);
        host.Chunk(host.OpenHandle(), bytes.data(), 1601, 1601, CHANNEL_FLAG_ONLY);
        host.Chunk(host.OpenHandle(), bytes.data(), 10, 30, CHANNEL_FLAG_LAST);
        host.SendPacket({1, 2, 3}, 1600);
        Settle();

        EXPECT_EQ((Events{"Connected:1:1600", "Data:3"}), m_owner->Events());
        // Flags 3 are first and last together, a packet in one chunk; the flags 2 below are last
        // alone.
        EXPECT_EQ(1u, m_log.Count("R.DriverCore|Error|ChannelEventProc data chunk dropped, chunk of 1601 bytes above "
                                  "1600: length 1601, total 1601, flags 3"));
        EXPECT_EQ(1u, m_log.Count("data chunk dropped, chunk without a first: length 10, total 30, flags 2"));
    }

    TEST_F(DriverReceiveTest, StreamedPacketGoesOnChunkByChunk)
    {
        HostEmu::Host& host = StartConnected();
        const std::vector<std::uint8_t> packet = HostEmu::MakePacket(32768, 3);
        // 32768 bytes in chunks of 1600 are 20 full ones (32000 bytes) and a last one of 768, so
        // 21 pieces. Unlike the 1500-byte packet above they are not joined: the owner gets each
        // piece as it comes and has to put them together in order.
        host.SendPacket(packet, 1600);
        Settle();

        std::vector<std::uint8_t> joined;
        for (const Utils::ByteArray& piece : m_owner->Packets())
        {
            EXPECT_LE(piece.Size(), 1600u);
            joined.insert(joined.end(), piece.GetData(), piece.GetData() + piece.Size());
        }
        EXPECT_EQ(21u, m_owner->Packets().size());
        EXPECT_EQ(packet, joined);
    }

    TEST_F(DriverReceiveTest, DataWithoutATransportIsDropped)
    {
        HostEmu::Host& host = StartDriver();
        host.Connect("srv");
        host.SendPacket({1, 2, 3}, 1600);
        // The user data is not a packet of the driver. The warning is about the absent transport,
        // so the result is turned away before anyone looks for its packet.
        host.WriteEvent(CHANNEL_EVENT_WRITE_COMPLETE, this);

        EXPECT_EQ(1u, m_log.Count("R.DriverCore|Warning|Data received but there wasn't initializing, ignore the data"));
        EXPECT_EQ(1u, m_log.Count("R.DriverCore|Warning|Data sending result without initializing"));
    }

    // A slow owner: received packets wait on its thread up to the bound, the rest is dropped with
    // one error record, and the flow resumes with a count of what was lost.
    TEST_F(DriverReceiveTest, ReceivedPacketsWaitingForTheOwnerAreBounded)
    {
        HostEmu::Host& host = StartConnected();
        TestSupport::Gate gate;
        m_owner->m_block = &gate;

        // The number of packets that fill the bound and about 100 more, so that some must be
        // dropped while the owner stands at the gate.
        const std::size_t sent = VMware::Client::DriverCore::c_maxQueuedRecvBytes / 1600 + 100;
        const std::vector<std::uint8_t> packet(1600, 1);
        for (std::size_t i = 0; i < sent; ++i)
            host.SendPacket(packet, 1600);
        gate.Open();
        Settle();
        // The gate is a local of this test, so the owner must let go of it before the test ends;
        // after Settle no report waits at it any more.
        m_owner->m_block = nullptr;
        // The first packet accepted after the drops: it ends the run and brings the record with
        // the count of lost packets.
        host.SendPacket({1, 2, 3}, 1600);
        Settle();

        const std::size_t received = m_owner->CountEvents("Data:1600");
        EXPECT_LT(received, sent);
        // One packet beyond the bound is allowed for, as the owner may already have taken one off
        // the queue when it stops at the gate.
        EXPECT_LE(received * 1600, VMware::Client::DriverCore::c_maxQueuedRecvBytes + 1600);
        EXPECT_EQ(1u, m_log.Count("R.DriverCore|Error|Received data dropped"));
        EXPECT_EQ(1u, m_log.Count("Received data handed on again, " + std::to_string(sent - received) +
                                  " packets dropped"))
            << m_log.All();
        EXPECT_EQ(1u, m_owner->CountEvents("Data:3"));
    }

    // Reports that gather while the owner's thread is busy reach it in the order the host made
    // them, whatever their kind.
    TEST_F(DriverReceiveTest, ReportsGatheredWhileTheOwnerIsBusyKeepTheirOrder)
    {
        HostEmu::Host& host = StartConnected();
        TestSupport::Gate gate;
        m_owner->m_block = &gate;
        host.SendPacket({1, 2, 3}, 1600);
        // Four bytes in two chunks, so a joined packet also has to keep its place between the
        // single-chunk packet and the disconnect. With separate queues for data and connection
        // events, "Connected:0:0" could overtake it.
        host.SendPacket({1, 2, 3, 4}, 2);
        host.Disconnect();
        host.Connect("srv");
        host.SendPacket({1, 2, 3, 4, 5}, 1600);
        gate.Open();
        Settle();
        m_owner->m_block = nullptr;

        EXPECT_EQ((Events{"Connected:1:1600", "Data:3", "Data:4", "Connected:0:0", "Connected:1:1600", "Data:5"}),
                  m_owner->Events());
    }

    // Host threads deliver data and write results while the owner makes and drops transports.
    TEST_F(DriverReceiveTest, HostCallbacksRacingTransportDestructionAreSafe)
    {
        HostEmu::Host& host = StartDriver();
        host.Connect("srv");
        std::atomic<bool> stop{false};
        std::atomic<unsigned> rounds{0};
        HostEmu::HostThread racer("Racer");
        racer.Post([&]() {
            const std::vector<std::uint8_t> packet(100, 1);
            while (!stop)
            {
                // 100 bytes in chunks of 40 make three chunks (40, 40, 20), so a transport can
                // also go in the middle of a packet.
                host.SendPacket(packet, 40);
                host.WriteEvent(CHANNEL_EVENT_WRITE_COMPLETE, &stop);
                ++rounds;
            }
        });
        bool overlapped = true;
        for (int i = 0; i < 200 && overlapped; ++i)
        {
            // Each transport lives through at least one whole round of the host's calls, however
            // the threads are scheduled.
            const unsigned before = rounds;
            CreateTransport();
            // One more round would not do, as it may have begun before the transport was made.
            // With 5 read before, 6 may end such a round, but 7 ends one that began after it and
            // so ran wholly beside this transport.
            overlapped = TestSupport::WaitFor([&]() { return rounds >= before + 2; });
            DropTransport();
        }
        // The racer's loop ends only on this flag, so it has to be set before the thread is
        // stopped.
        stop = true;
        racer.Stop();

        EXPECT_TRUE(overlapped);
        EXPECT_FALSE(m_owner);
        EXPECT_GT(host.Counter("chunks"), 0u);
    }

    // Host calls out of the expected order are logged and refused or ignored; the driver goes on.
    TEST_F(DriverReceiveTest, SecondConnectedEventWhileOpenIsLoggedAndIgnored)
    {
        HostEmu::Host& host = StartConnected();
        const std::uint32_t handle = host.OpenHandle();
        host.Connect("other");
        host.SendPacket(HostEmu::MakePacket(100, 1), 1600);
        Settle();

        EXPECT_EQ(1u, m_log.Count("R.DriverCore|Error|ConnectionEventProc connected while channel 'BvHbVCh' is open "
                                  "(handle " + std::to_string(handle) + "): ignored"))
            << m_log.All();
        // Opening again would replace the handle in use, and data arriving on the first one would
        // then count as foreign. The packet sent after the second event shows that the first
        // handle still works.
        EXPECT_EQ(1u, host.Counter("open_calls"));
        EXPECT_EQ(handle, host.OpenHandle());
        EXPECT_EQ((Events{"Connected:1:1600", "Data:100"}), m_owner->Events());
    }

    TEST_F(DriverReceiveTest, SecondDriverIsRefusedAndTheFirstGoesOn)
    {
        HostEmu::Host& host = StartDriver();
        CreateTransport();

        EXPECT_FALSE(VMware::Client::InitDriverInstance(VdiCommon::WtsChannelEntry{*host.PlainTable()}));
        host.Connect("srv");
        Settle();

        // The text names the condition that failed: an instance was already there. The refusal
        // must not clear that instance, which goes on to connect below.
        EXPECT_EQ(1u, m_log.Count("R|Error|InitDriverInstance cannot create Core: m_inst == nullptr")) << m_log.All();
        EXPECT_TRUE(VMware::Client::DriverInstanceExists());
        EXPECT_EQ(Events{"Connected:1:1600"}, m_owner->Events());
    }

    // The driver goes (as at process exit) while a host thread is inside its open call: the
    // destruction waits for the call to return into a whole driver, and later calls are ignored.
    TEST_F(DriverReceiveTest, DestructionWaitsForAHostCallUnderWay)
    {
        HostEmu::Host& host = StartDriver();
        TestSupport::Gate inOpen;
        host.SetOpenHook([&]() {
            inOpen.Open();
            // The host's open call is held until the destruction has logged that it waits. This
            // fixes the order of the two log lines, however the threads are scheduled.
            EXPECT_TRUE(TestSupport::WaitFor([&]() { return m_log.Count("waiting for 1 host calls under way") == 1; }));
        });
        HostEmu::HostThread caller("Caller");
        caller.Post([&]() { host.Connect("srv"); });
        // Without this wait the driver could be gone before the host's call begins, and there
        // would be nothing to wait for.
        ASSERT_TRUE(inOpen.Wait());

        VMware::Client::DestroyDriverInstance();
        caller.Stop();
        // The host still has the driver's callbacks and calls them after the driver went; both
        // calls must end without a log line.
        host.Connect("late");
        host.Disconnect();

        EXPECT_TRUE(m_log.InOrder({"R.WtsAdapter|Info|Closing: waiting for 1 host calls under way",
                                   "R.DriverCore|Info|ConnectionEventProc VirtualChannelOpen 'BvHbVCh' OK, server: srv"}))
            << m_log.All();
        EXPECT_EQ(0u, m_log.Count("server: late"));
        EXPECT_EQ(0u, m_log.Count("ConnectionEventProc Disconnected"));
    }

    // A client object that takes the network thread out of service as it goes, as the bridge does.
    // A network thread made after the driver, as the bridge's is, must still find the registry in
    // service when the driver goes at exit ("Get NetThread instance after destroy" otherwise).
    class ShutsTheNetworkDown : public Utils::IVirtualDestroy
    {
    public:
        ~ShutsTheNetworkDown() override
        {
            // This lookup is the actual check: it needs the registry, which must not have been
            // destroyed before the driver's client objects.
            BvNet::NetThread::Instance();
            BvNet::NetThread::ManualShutdown(false);
        }
    };

    TEST(DriverExitDeathTest, TheNetworkRegistryOutlivesTheDriverAtExit)
    {
        // Runs in a child process, because only a real exit destroys the statics. std::exit does
        // so, while std::_Exit skips it and just reports a failed setup as 3. Statics go in
        // reverse order of their making, so a registry first made here, after the driver, would go
        // before it.
        EXPECT_EXIT(
            {
                HostEmu::Host& host = HostEmu::Host::Create({});
                if (!VMware::Client::InitDriverInstance(VdiCommon::WtsChannelEntry{*host.PlainTable()}))
                    std::_Exit(3);
                BvNet::NetThread::Instance();
                VMware::Client::AddClientObject(std::make_unique<ShutsTheNetworkDown>());
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }

    TEST(DriverInitTest, FailedHostInitLeavesNothingBehind)
    {
        TestSupport::RootLogCapture log;
        HostEmu::HostConfig config;
        config.initRc = 5;
        HostEmu::Host& host = HostEmu::Host::Create(config);

        EXPECT_FALSE(VMware::Client::InitDriverInstance(VdiCommon::WtsChannelEntry{*host.PlainTable()}));

        EXPECT_FALSE(VMware::Client::DriverInstanceExists());
        EXPECT_FALSE(VdiCommon::WtsEntryAdapter::IsInstInit());
        // The first line shows that the core was already being built when the host refused. Both
        // the driver and the entry adapter have to be taken back then, or a later start would find
        // a half-made instance.
        EXPECT_TRUE(log.InOrder({"R.DriverCore|Info|DriverCore",
                                 "R|Error|InitDriverInstance cannot create Core: CreateDriver VirtualChannelInit "
                                 "'BvHbVCh' failed: 5"}))
            << log.All();
        EXPECT_EQ(0u, log.Count("delayed cleanup"));
    }
}
