// The channel adapter: its session over the channel's packets (size, role, cap and the configured
// maximum), the channel events and their doubles, payload both ways, states and their
// notifications, sends that fail, reconnects and their waits, the loss emulator on the way in, the
// send backlog the owner reads and its stall check.
#include "VdiCommon/AdapterFixture.h"
#include "VdiCommon/SendBacklog.h"

using namespace AdapterTest;
using VdiCommon::SendDataRes;

namespace
{
    Utils::ByteArray Filled(std::size_t size, int seed)
    {
        Utils::ByteArray data(size, 0, 0);
        for (std::size_t i = 0; i < size; ++i)
            data.GetDataForWrite()[i] = static_cast<Platform::byte>(i * 13 + seed);
        return data;
    }

    std::size_t Largest(const std::vector<Utils::ByteArray>& packets)
    {
        std::size_t largest = 0;
        for (const Utils::ByteArray& p : packets)
            largest = std::max(largest, p.Size());
        return largest;
    }

    class MbcAdapterTest : public AdapterFixture
    {
    protected:
        // The stall time once the session's small first packets completed at once and no rate shows:
        // the largest write's time at the slowest steady link served.
        std::uint32_t QuickStartStallMs()
        {
            std::size_t largest = 0;
            Run([&]() { largest = Largest(m_wire.m_sent); });
            return VdiCommon::SendBacklog::RampWaitMs(largest);
        }
    };
}

TEST_F(MbcAdapterTest, ChannelDownFirstIsADoubleEvent)
{
    Create();
    EXPECT_TRUE(m_wire.m_started);
    EXPECT_EQ(1u, Lines("|Info|Starting low level transport; is server false, auto-reconnect false"));
    Channel(false, 0);
    EXPECT_TRUE(m_capture.InOrder({"|Info|LL transport event EvTrDisc, maxPackSz: 0", "|Warning|Double LL transport event!"}));
    EXPECT_EQ(0u, Lines("Init StlConnection"));
    EXPECT_TRUE(m_owner.m_events.empty());
}

TEST_F(MbcAdapterTest, ChannelUpMakesAClientSessionThatConnects)
{
    Create();
    Channel(true, 1600);
    EXPECT_EQ(1u, Lines(".MbcAdapter|Info|Init StlConnection on Client, maxPacketSize: 1600, respTimeout: 8000"));
    EXPECT_EQ(1u, Lines("|Info|LL transport event EvTrConn, maxPackSz: 1600\n") + Lines("EvTrConn, maxPackSz: 1600"))
        << m_capture.All();
    EXPECT_EQ((Events{"State:Connected"}), m_owner.m_events);
    EXPECT_EQ((Events{"Connected"}), m_remote->m_events);
    Run([&]() {
        const RuvirIzedizControl::MbcTranspState state = Transport().GetState();
        EXPECT_EQ(L"Connected", state.m_text);
        EXPECT_NE(std::wstring::npos, state.m_details.find(L"max packet 1600 bytes; sessions 1"));
    });

    // The client keeps the session alive with a ping every 12 s.
    std::size_t before = 0;
    Run([&]() { before = m_remote->Session().GetStats().m_recv.Count(); });
    Advance(12000);
    Run([&]() { EXPECT_EQ(before + 1, m_remote->Session().GetStats().m_recv.Count()); });

    Channel(true, 1600);
    EXPECT_EQ(1u, Lines("Double LL transport event!"));
    EXPECT_EQ(1u, Lines("Init StlConnection"));
}

TEST_F(MbcAdapterTest, DownAndUpWithTheSameSizeKeepsTheSession)
{
    Create();
    Channel(true);
    Channel(false, 0);
    EXPECT_EQ(1u, Lines("Transport OnError with cause MbcLowLevelTransportEvents disc"));
    Channel(true);
    EXPECT_EQ(1u, Lines("|Info|SetupStlConnection ignored because packet size is not changed"));
    EXPECT_EQ(1u, Lines("Init StlConnection"));
    EXPECT_EQ((Events{"State:Connected", "State:Disconnected", "State:Connected"}), m_owner.m_events);
    // One "State changed" line a change, none for a repeated state.
    EXPECT_EQ(3u, Lines("|Info|State changed from: "));
}

TEST_F(MbcAdapterTest, PacketSizeFromTheCapAndTheConfiguredMaximum)
{
    struct Case
    {
        std::string config;
        boost::optional<std::size_t> cap;
        bool server;
        std::size_t size;
        bool tweaked;
        std::string record;
    };
    const Case cases[] = {
        {"", boost::none, false, 1600, false, ""},
        {"MbcAdapterMaxPacketSize = 1000\n", boost::none, false, 1000, true, ""},
        {"MbcAdapterMaxPacketSize = 4000\n", boost::none, false, 1600, false, ""},
        {"MbcAdapterMaxPacketSize = 0\n", boost::none, false, 1600, false, "|Error|MbcAdapterMaxPacketSize 0 is ignored"},
        {"MbcAdapterMaxPacketSize = many\n", boost::none, false, 1600, false,
         "|Error|MbcAdapterMaxPacketSize is ignored: Can't cast"},
        {"MbcAdapterMaxPacketSize = 900\n", std::size_t(700), true, 700, true, ""},
        {"MbcAdapterMaxPacketSize = 32\n", boost::none, false, 32, true, ""},
        {"MbcAdapterMaxPacketSize = 31\n", boost::none, false, 1600, false,
         "|Error|MbcAdapterMaxPacketSize 31 is ignored: below 32"},
        {"MbcAdapterMaxPacketSize = -1\n", boost::none, false, 1600, false,
         "|Error|MbcAdapterMaxPacketSize -1 is ignored: below 32"},
        {"MbcAdapterMaxPacketSize = -1000\n", std::size_t(1200), false, 1200, true,
         "|Error|MbcAdapterMaxPacketSize -1000 is ignored: below 32"},
        {"", std::size_t(1200), true, 1200, true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.config + " cap " + std::to_string(c.cap.value_or(0)));
        Run([&]() {
            m_owner.m_transport.reset();
            m_owner.m_events.clear();
            m_remote.reset();
        });
        m_wire = Wire();
        m_capture.Clear();
        AdapterOptions options;
        options.m_config = c.config;
        options.m_cap = c.cap;
        options.m_isServer = c.server;
        Create(options);
        Channel(true, 1600);
        const std::string size = std::to_string(c.size);
        EXPECT_EQ(1u, Lines("LL transport event EvTrConn, maxPackSz: " + size + (c.tweaked ? " (tweaked)" : "")))
            << m_capture.All();
        EXPECT_EQ(1u, Lines(std::string("Init StlConnection on ") + (c.server ? "Server" : "Client") +
                            ", maxPacketSize: " + size));
        if (!c.record.empty())
        {
            EXPECT_EQ(1u, Lines(c.record)) << m_capture.All();
        }
        if (c.server)
            continue;  // two servers do not talk
        Run([&]() { Transport().SendData(Filled(5000, 1)); });
        Settle();
        EXPECT_EQ(c.size, Largest(m_wire.m_sent));
        ASSERT_EQ(1u, m_remote->m_data.size());
        EXPECT_EQ(Filled(5000, 1).ToString(), m_remote->m_data[0].ToString());
    }
}

TEST_F(MbcAdapterTest, PayloadBothWaysInOrder)
{
    Create();
    Channel(true);
    Run([&]() {
        Transport().SendData(Filled(5000, 1));
        Transport().SendData(Filled(1, 2));
        m_remote->Session().Send(Filled(3300, 3));
        m_remote->Session().Send(Filled(10, 4));
    });
    Settle();
    ASSERT_EQ(2u, m_remote->m_data.size());
    EXPECT_EQ(Filled(5000, 1).ToString(), m_remote->m_data[0].ToString());
    EXPECT_EQ(Filled(1, 2).ToString(), m_remote->m_data[1].ToString());
    ASSERT_EQ(2u, m_owner.m_data.size());
    EXPECT_EQ(Filled(3300, 3).ToString(), m_owner.m_data[0].ToString());
    EXPECT_EQ(Filled(10, 4).ToString(), m_owner.m_data[1].ToString());
    EXPECT_EQ(1u, Lines("|Info|ReceiveData, size: 3300, id: 0x"));
    EXPECT_LE(Largest(m_wire.m_sent), 1600u);
    // Each packet in flight is a copy of its own, in a buffer of the session's packet size.
    for (const Utils::ByteArray& p : m_wire.m_sent)
        EXPECT_EQ(1600u, p.Capacity());
}

TEST_F(MbcAdapterTest, DataThatCannotGoIsDroppedWithAWarning)
{
    Create();
    Run([&]() { Transport().SendData(Filled(10, 1)); });
    EXPECT_EQ(1u, Lines("|Warning|Try to SendData to a IMbcTransp that is not created"));
    m_wire.m_deliver = false;  // the session cannot connect
    Channel(true);
    Run([&]() { Transport().SendData(Filled(10, 1)); });
    EXPECT_EQ(1u, Lines("|Warning|Try to SendData to a IMbcTransp that in not connected state"));
    Run([&]() { Transport().Disconnect(true); });
    EXPECT_EQ(0u, Lines("Try to Disconnect when there is no stlConnection"));
}

TEST_F(MbcAdapterTest, ReceivedPacketsWithoutASessionOrEmptyAreDropped)
{
    Create();
    Run([&]() {
        m_wire.m_events->OnDataRecv(Filled(20, 1));
        m_wire.m_events->OnDataRecv(Utils::ByteArray());
        Transport().Disconnect(false);
    });
    EXPECT_EQ(1u, Lines("|Warning|OnDataRecv ignored, m_pIStlTransp2Owner = 0"));
    EXPECT_EQ(1u, Lines("|Warning|OnDataRecv ignored, data is empty"));
    EXPECT_EQ(1u, Lines("|Warning|Try to Disconnect when there is no stlConnection"));
}

TEST_F(MbcAdapterTest, AFailedSendIsAnUnrecoverableTransportError)
{
    Create();
    m_wire.m_result = SendDataRes::Failed;
    Channel(true);
    EXPECT_EQ(1u, Lines("Transport OnError with cause Unrecoverable ll-transport error.")) << m_capture.All();
    EXPECT_TRUE(m_owner.m_events.empty());
}

TEST_F(MbcAdapterTest, TheLossEmulatorDropsAReceivedPacketBeforeTheSession)
{
    AdapterOptions options;
    options.m_config = "MbcAdapterLoss = \"dropAfterSec=1; dropWholePack=false\"\n";
    Create(options);
    Channel(true);
    Advance(1500);
    Run([&]() { m_remote->Session().Send(Filled(100, 1)); });
    Settle();
    Advance(500);
    Run([&]() { m_remote->Session().Send(Filled(200, 2)); });
    Settle();
    ASSERT_EQ(1u, m_owner.m_data.size());
    EXPECT_EQ(100u, m_owner.m_data[0].Size());
    EXPECT_TRUE(m_capture.InOrder({".Dropper|Info|enabled", ".Dropper|Info|WaitSilence -> Completed",
                                   ".Dropper|Info|drop "}))
        << m_capture.All();
}

TEST_F(MbcAdapterTest, APacketTheRemoteDidNotTakeIsOnlyTraced)
{
    Create();
    m_wire.m_result = SendDataRes::RemoteNotReady;
    Channel(true);
    EXPECT_LE(1u, Lines("|packet|Remote side couldn't retrieve the packet"));
    EXPECT_EQ(0u, Lines("Unrecoverable ll-transport error."));
}

TEST_F(MbcAdapterTest, NoTransportIsAFatalErrorHeardAfterTheFactory)
{
    AdapterOptions options;
    options.m_noTransport = true;
    Create(options);
    EXPECT_EQ(1u, Lines("|Info|Cannot create low level transport"));
    EXPECT_EQ((Events{"State:FatalError"}), m_owner.m_events);
}

TEST_F(MbcAdapterTest, ARequestedRestartReconnectsOnceAfter50Ms)
{
    Create();
    Channel(true);
    Run([&]() { Transport().Disconnect(true); });
    Settle();
    EXPECT_EQ(1u, Lines("|Info|Disconnect by command"));
    EXPECT_EQ(1u, Lines("|Info|Trying to reconnect in 50 ms"));
    EXPECT_EQ((Events{"State:Connected", "State:Disconnected"}), m_owner.m_events);
    Advance(50);
    EXPECT_EQ((Events{"State:Connected", "State:Disconnected", "State:Connected"}), m_owner.m_events);

    // Without a restart the session stays down.
    Run([&]() { Transport().Disconnect(false); });
    Settle();
    Advance(60000);
    EXPECT_EQ(1u, Lines("Trying to reconnect"));
    EXPECT_EQ(4u, m_owner.m_events.size());
    EXPECT_EQ("State:Disconnected", m_owner.m_events.back());
}

TEST_F(MbcAdapterTest, AutomaticReconnectsWaitLongerEachTimeUntilAConnect)
{
    AdapterOptions options;
    options.m_autoReconnect = true;
    Create(options);
    // The remote side never answers, and the channel drops each attempt: every end of a session
    // without a connect waits the next delay, the last one again and again.
    m_wire.m_deliver = false;
    for (const int wait : {50, 100, 250, 500, 1000, 3000, 12000, 12000})
    {
        m_capture.Clear();
        Channel(true);
        Channel(false, 0);
        EXPECT_EQ(1u, Lines("|Info|Trying to reconnect in " + std::to_string(wait) + " ms")) << m_capture.All();
        Advance(static_cast<std::uint32_t>(wait));
    }
    EXPECT_TRUE(m_owner.m_events.empty());  // the state never left Disconnected

    // A connect starts the waits over: the attempt under way times out and the next one connects.
    m_wire.m_deliver = true;
    Channel(true);
    Advance(8000);
    EXPECT_EQ((Events{"State:Connected"}), m_owner.m_events);
    m_capture.Clear();
    Channel(false, 0);
    EXPECT_EQ(1u, Lines("|Info|Trying to reconnect in 50 ms")) << m_capture.All();
}

// The adapter counts the packets whose result has not come back: above the high-water mark the
// owner reads a full backlog, and hears once that it drained when results bring it down to the
// low-water mark. The adapter holds back nothing itself: the session's ping goes while it is full.
TEST_F(MbcAdapterTest, TheSendBacklogIsFullAboveItsMarkDrainsOnceAndThePingStillGoes)
{
    Create();
    Channel(true);
    ASSERT_EQ((Events{"State:Connected"}), m_owner.m_events);
    m_wire.m_holdResults = true;
    const std::size_t high = VdiCommon::SendBacklog::c_highWater;
    const std::size_t low = VdiCommon::SendBacklog::c_lowWater;
    bool fullAtHigh = true;
    bool fullAbove = false;
    std::size_t sent = 0;
    Run([&]() {
        for (std::size_t i = 0; i < high; ++i)
            Transport().SendData(Filled(10, static_cast<int>(i)));
        fullAtHigh = Transport().SendBacklogFull();
        Transport().SendData(Filled(10, 0));
        fullAbove = Transport().SendBacklogFull();
        sent = m_wire.m_sent.size();
    });
    EXPECT_FALSE(fullAtHigh);
    EXPECT_TRUE(fullAbove);

    std::size_t answered = 0;
    const auto answer = [&](std::size_t n) {
        Run([&]() {
            for (std::size_t i = 0; i < n; ++i)
                m_wire.m_heldResults.at(answered++)();
        });
        Settle();
    };
    // 12 s to the client's ping, with a result well within each stall interval meanwhile.
    const std::uint32_t step = VdiCommon::SendBacklog::c_stallMs - 50;
    for (std::uint32_t waited = 0; waited < 12000; waited += step)
    {
        Advance(step);
        answer(1);
    }
    Run([&]() { EXPECT_EQ(sent + 1, m_wire.m_sent.size()); });  // the client's ping
    Run([&]() { EXPECT_TRUE(Transport().SendBacklogFull()); });
    EXPECT_EQ(0u, Lines("No write completed"));

    ASSERT_EQ(high + 2, m_wire.m_heldResults.size());
    const std::size_t outstanding = m_wire.m_heldResults.size() - answered;
    answer(outstanding - low - 1);
    EXPECT_EQ((Events{"State:Connected"}), m_owner.m_events);
    Run([&]() { EXPECT_TRUE(Transport().SendBacklogFull()); });
    answer(1);
    EXPECT_EQ((Events{"State:Connected", "Drained"}), m_owner.m_events);
    Run([&]() { EXPECT_FALSE(Transport().SendBacklogFull()); });
    answer(low);
    EXPECT_EQ((Events{"State:Connected", "Drained"}), m_owner.m_events);
    EXPECT_EQ(high + 1, m_remote->m_data.size());  // nothing was held back or lost
}

// A host that completes no write while the backlog is full: once no result has come for the stall
// time, the owner hears that it may send again (one line), and more goes at every step of the
// probe, up to the top mark and never past it; the probe says once, as a warning, when what waits
// is more than the link can carry before a ping's reply is due. The first result ends the probe
// (one line, within its second), and the hold is back where the host's pace puts it. The times
// are the adapter's timers against the test's tick.
TEST_F(MbcAdapterTest, AStallLetsMoreGoAtEveryStepUpToTheTopMarkAndAResultEndsIt)
{
    Create();
    Channel(true);
    ASSERT_EQ((Events{"State:Connected"}), m_owner.m_events);
    m_wire.m_holdResults = true;
    const std::size_t high = VdiCommon::SendBacklog::c_highWater;
    const std::size_t top = VdiCommon::SendBacklog::c_topMark;
    // As the bridge sends: what the room takes.
    const auto sendWhatFits = [&]() {
        bool full = false;
        Run([&]() {
            for (int i = 0; i < 2000 && Transport().SendRoomFor(10) >= 10; ++i)
                Transport().SendData(Filled(10, i));
            full = Transport().SendBacklogFull();
        });
        return full;
    };
    const auto waiting = [&]() {
        std::size_t n = 0;
        Run([&]() { n = m_wire.m_heldResults.size(); });
        return n;
    };
    Run([&]() {
        for (std::size_t i = 0; i <= high; ++i)
            Transport().SendData(Filled(10, static_cast<int>(i)));
    });
    Settle();
    const std::uint32_t quiet = QuickStartStallMs();
    ASSERT_GT(quiet, VdiCommon::SendBacklog::c_stallMs);
    Advance(quiet - 1);
    EXPECT_EQ((Events{"State:Connected"}), m_owner.m_events);
    Advance(1);
    EXPECT_EQ((Events{"State:Connected", "Drained"}), m_owner.m_events);
    EXPECT_EQ(1u, Lines("|Info|No write completed for " + std::to_string(quiet) +
                        " ms with 513 waiting at the host: data goes on up to "))
        << m_capture.All();

    std::size_t most = waiting();
    for (int step = 0; step < 400 && most < top; ++step)
    {
        sendWhatFits();
        most = std::max(most, waiting());
        Advance(VdiCommon::SendBacklog::c_probeStepMs);
    }
    EXPECT_EQ(top, most);
    EXPECT_TRUE(sendWhatFits());
    EXPECT_EQ(top, waiting()) << "never past the top mark";
    EXPECT_EQ(1u, Lines("|Warning|The host completes nothing with ")) << m_capture.All();
    EXPECT_EQ(1u, Lines("more than the link carries before a ping's reply is due")) << m_capture.All();
    Advance(1000);  // the line left out is written as its second ends
    Advance(1000);  // and that line's second ends

    bool full = false;
    Run([&]() {
        m_wire.m_heldResults.at(0)();
        full = Transport().SendBacklogFull();
    });
    Settle();
    EXPECT_TRUE(full) << "held at once: far more waits than the start keeps";
    EXPECT_EQ(1u, Lines("|Info|Writes complete again: data is held above ")) << m_capture.All();
}

namespace
{
    // The adapter with results held by the scripted host: 'Send' puts data packets in flight,
    // 'Answer' brings results back (the oldest first, or one picked by its place).
    class HeldResultsTest : public MbcAdapterTest
    {
    protected:
        void SetUp() override
        {
            Create();
            Channel(true);
            ASSERT_EQ((Events{"State:Connected"}), m_owner.m_events);
            m_wire.m_holdResults = true;
        }

        void Send(std::size_t n)
        {
            Run([&]() {
                for (std::size_t i = 0; i < n; ++i)
                    Transport().SendData(Filled(10, static_cast<int>(i)));
            });
            Settle();
        }

        void Answer(std::size_t n)
        {
            Run([&]() {
                for (std::size_t i = 0; i < n; ++i)
                    m_wire.m_heldResults.at(m_answered++)();
            });
            Settle();
        }

        // Data until the adapter reports its backlog full.
        void SendUntilFull()
        {
            Run([&]() {
                for (int i = 0; i < 2000 && !Transport().SendBacklogFull(); ++i)
                    Transport().SendData(Filled(10, i));
            });
            Settle();
        }

        std::size_t SentPackets()
        {
            std::size_t n = 0;
            Run([&]() { n = m_wire.m_sent.size(); });
            return n;
        }

        std::size_t m_answered = 0;
    };
}

// The session's ping and connect attempts are withheld while the writes waiting at the host are at
// the ceiling kept below the driver's limit of 1000: a host that takes nothing for a long time gets
// no more of them, and they go again once results make room. The remote side, hearing no ping,
// ends its session 20 s after the last one; the adapter's session ends a second sooner, and its
// owner hears it. The next session connects once there is room.
TEST_F(HeldResultsTest, AtTheCeilingThePingAndTheConnectAttemptsWaitForRoom)
{
    const std::size_t ceiling = VdiCommon::SendBacklog::c_ownPacketCeiling;
    ASSERT_LT(ceiling, 1000u);
    Send(ceiling - 1);
    std::size_t sent = SentPackets();
    Advance(12000);
    EXPECT_EQ(sent + 1, SentPackets()) << "the ping that takes the count to the ceiling";
    sent = SentPackets();
    Advance(12000);
    EXPECT_EQ(sent, SentPackets()) << "the next ping is withheld";
    Advance(6999);
    EXPECT_EQ((Events{"State:Connected"}), m_owner.m_events);
    Advance(1);
    EXPECT_EQ((Events{"State:Connected", "State:Disconnected"}), m_owner.m_events);
    EXPECT_EQ(1u, Lines("Close session: dcPingWithheld")) << m_capture.All();
    const std::size_t remoteData = m_remote->m_data.size();
    EXPECT_NE("Disc:dcRspTimeout", m_remote->m_events.back());
    Advance(1000);
    EXPECT_EQ("Disc:dcRspTimeout", m_remote->m_events.back()) << "the remote side's own end, 20 s after the ping";
    for (int i = 0; i < 100; ++i)
        Advance(12000);
    EXPECT_EQ(sent, SentPackets()) << "100 ping periods at the ceiling";
    EXPECT_EQ(remoteData, m_remote->m_data.size());
    EXPECT_EQ((Events{"State:Connected", "State:Disconnected"}), m_owner.m_events);

    Answer(1);
    EXPECT_EQ(sent + 1, SentPackets()) << "room for the next session's connect, at once";
    EXPECT_EQ("State:Connected", m_owner.m_events.back());

    // A restart at the ceiling: the session's disconnect goes (it cannot wait), the connect
    // attempts of the next session wait for room, each reply time-out looking again.
    Run([&]() { Transport().Disconnect(true); });
    Settle();
    sent = SentPackets();
    Advance(50);
    for (int i = 0; i < 10; ++i)
        Advance(8000);
    EXPECT_EQ(sent, SentPackets());
    EXPECT_EQ("State:Disconnected", m_owner.m_events.back());
    Answer(10);
    EXPECT_EQ(sent + 1, SentPackets()) << "the attempt goes with the result that makes room";
    EXPECT_EQ("State:Connected", m_owner.m_events.back());
    EXPECT_EQ(0u, Lines("Unrecoverable"));
}

// A ping withheld at the ceiling goes with the first result that makes room, not a period later:
// a host that takes nothing for 17 s, then one write, keeps the session (the remote side's watch
// starts again from that ping, and its answer comes in time).
TEST_F(HeldResultsTest, AWithheldPingGoesWithTheFirstResultThatMakesRoom)
{
    const std::size_t ceiling = VdiCommon::SendBacklog::c_ownPacketCeiling;
    Send(ceiling - 1);
    Advance(12000);  // this ping takes the count to the ceiling
    const std::size_t sent = SentPackets();
    Advance(12000);
    Advance(5000);
    EXPECT_EQ(sent, SentPackets()) << "withheld";
    Answer(1);
    EXPECT_EQ(sent + 1, SentPackets()) << "the withheld ping, at once";
    for (int i = 0; i < 10; ++i)
        Advance(1000);  // past the first ping's watch (19 s after it), and the second's reply time-out
    EXPECT_EQ((Events{"State:Connected"}), m_owner.m_events) << m_capture.All();
    EXPECT_EQ(0u, Lines("Close session"));
    EXPECT_EQ("Connected", m_remote->m_events.front());
    for (const std::string& event : m_remote->m_events)
        EXPECT_NE(0u, event.rfind("Disc:", 0)) << event;
}

// A host that freezes while data waits at the probe's top mark (it takes nothing for 30 s, its
// network still carries the writes): the ceiling keeps room for the session's pings, so each ping
// of the 30 s goes, the remote side's watch never runs out, and the session holds. The next ping
// after them is withheld.
TEST_F(HeldResultsTest, AHostFrozenWithDataAtTheTopMarkKeepsTheSessionForThirtySeconds)
{
    Send(VdiCommon::SendBacklog::c_highWater + 1);
    Advance(QuickStartStallMs());  // a probe: data goes on, step by step, up to the top mark
    std::size_t waiting = 0;
    for (int step = 0; step < 400 && waiting < VdiCommon::SendBacklog::c_topMark; ++step)
    {
        Run([&]() {  // as the bridge sends: what the room takes
            for (int i = 0; i < 2000 && Transport().SendRoomFor(10) >= 10; ++i)
                Transport().SendData(Filled(10, i));
            waiting = m_wire.m_heldResults.size();
        });
        Settle();
        if (waiting < VdiCommon::SendBacklog::c_topMark)
            Advance(VdiCommon::SendBacklog::c_probeStepMs);
    }
    EXPECT_EQ(VdiCommon::SendBacklog::c_topMark, waiting);
    const std::size_t sent = SentPackets();
    for (int i = 0; i < 30; ++i)
        Advance(1000);
    EXPECT_EQ(sent + 2, SentPackets()) << "the pings due at 12 and 24 s after the connect";
    for (int i = 0; i < 10; ++i)
        Advance(1000);
    EXPECT_EQ(sent + VdiCommon::SendBacklog::c_ownPacketsKept, SentPackets()) << "and the one at 36 s";
    EXPECT_EQ("State:Connected", m_owner.m_events.front());
    EXPECT_EQ(0, std::count(m_owner.m_events.begin(), m_owner.m_events.end(), "State:Disconnected")) << m_capture.All();
    EXPECT_EQ(0u, Lines("Close session"));
    for (const std::string& event : m_remote->m_events)
        EXPECT_NE(0u, event.rfind("Disc:", 0)) << event;
    Advance(12000);
    EXPECT_EQ(sent + VdiCommon::SendBacklog::c_ownPacketsKept, SentPackets()) << "at the ceiling: withheld";
}

// The recovery's timer runs on the timer thread's wall-clock tick, the delay it waits for on the
// steady clock, so a date change may fire it early. The test's one tick moves both clocks: set
// back by more than the timer thread's date jump, it makes that thread fire every timer at once.
// The recovery finds the delay not over and waits for the rest: the channel carries data again
// 1.5 s after the failure, neither sooner nor only at the host's next connect.
TEST_F(HeldResultsTest, ARecoveryTimerThatFiresEarlyWaitsForTheRestOfTheDelay)
{
    Send(300);
    m_wire.m_holdResults = false;
    m_wire.m_nextResults = {SendDataRes::Failed, SendDataRes::Failed};
    Run([&]() {
        Transport().SendData(Filled(10, 1));
        Transport().SendData(Filled(10, 2));
    });
    Settle();
    m_wire.m_holdResults = true;
    ASSERT_EQ((Events{"State:Connected", "State:Disconnected"}), m_owner.m_events);
    Answer(300);  // down to the low-water mark within the delay
    const std::size_t sent = SentPackets();
    const std::uint32_t failedAt = m_tick.Get();

    m_tick.Set(failedAt - 6000);
    ASSERT_TRUE(iCoreTest::TimerPass(m_thread));
    Settle();
    EXPECT_EQ(sent, SentPackets()) << "the timer fired, the delay was not over";
    m_tick.Set(failedAt);
    Advance(1499);
    EXPECT_EQ(sent, SentPackets());
    EXPECT_EQ(0u, Lines("carries data again"));
    Advance(1);
    EXPECT_EQ(1u, Lines("|Info|The host is down to 0 waiting writes: the channel carries data again")) << m_capture.All();
    EXPECT_EQ(sent + 2, SentPackets()) << "the new session's connect, twice";
    EXPECT_EQ("State:Connected", m_owner.m_events.back()) << m_capture.All();
}

// A write the driver refuses while writes wait at the host (its list of 1000 is full) fails the
// channel as before: the session ends with a transport error. While the host holds more than the
// low-water mark nothing goes; once it is down to the mark the channel carries data again and a new
// session is made, as after the channel came up.
TEST_F(HeldResultsTest, AChannelFailedWhileWritesWaitComesBackOnceTheHostIsDownToTheLowMark)
{
    const std::size_t low = VdiCommon::SendBacklog::c_lowWater;
    Send(low + 44);
    m_wire.m_holdResults = false;
    m_wire.m_result = SendDataRes::Failed;
    Send(1);
    m_wire.m_result = SendDataRes::Ok;
    m_wire.m_holdResults = true;
    EXPECT_EQ(1u, Lines("Transport OnError with cause Unrecoverable ll-transport error."));
    EXPECT_EQ((Events{"State:Connected", "State:Disconnected"}), m_owner.m_events);
    const std::size_t sent = SentPackets();
    Advance(60000);
    EXPECT_EQ(sent, SentPackets()) << "nothing while the host holds more than the low mark";

    Answer(43);
    EXPECT_EQ(sent, SentPackets());
    Answer(1);
    EXPECT_EQ(1u, Lines("|Info|The host is down to 256 waiting writes: the channel carries data again"));
    EXPECT_EQ(sent + 2, SentPackets()) << "the new session's connect, twice";
    EXPECT_EQ("State:Connected", m_owner.m_events.back()) << m_capture.All();
}

// A failure with nothing waiting at the host stays for good, as before (a host whose writes fail).
TEST_F(MbcAdapterTest, AChannelFailedWithNothingWaitingStaysFailed)
{
    Create();
    Channel(true);
    m_wire.m_result = SendDataRes::Failed;
    Run([&]() { Transport().SendData(Filled(10, 1)); });
    Settle();
    Advance(60000);
    EXPECT_EQ(1u, Lines("Unrecoverable ll-transport error."));
    EXPECT_EQ(0u, Lines("carries data again"));
    EXPECT_EQ("State:Disconnected", m_owner.m_events.back());
}

// The hold mark's lines come at most once a second; one left out is written when its second ends,
// saying how many were left out before it, or when the adapter goes (the relay stops) before that.
TEST_F(HeldResultsTest, TheMarkLinesComeAtMostOnceASecondAndTheLastIsWrittenWhenItsSecondEndsOrAtTheStop)
{
    const std::size_t high = VdiCommon::SendBacklog::c_highWater;
    Send(high + 1);
    Advance(QuickStartStallMs());  // a probe: the first line
    EXPECT_EQ(1u, Lines("No write completed")) << m_capture.All();
    // The probe's steps within the second: each a change of the mark once the probe has grown past
    // what the start keeps, left out.
    for (int i = 0; i < 15; ++i)
    {
        SendUntilFull();
        Advance(VdiCommon::SendBacklog::c_probeStepMs);
    }
    EXPECT_EQ(1u, Lines("No write completed")) << m_capture.All();
    Advance(1000);
    EXPECT_EQ(2u, Lines("|Info|No write completed")) << m_capture.All();
    EXPECT_EQ(1u, Lines("since the last line)")) << m_capture.All();

    // A result ends the probe within the second of the last line: left out, then written when
    // the adapter goes (the relay stops) before its second ends.
    const std::size_t before = Lines("|Info|");
    Answer(1);
    EXPECT_EQ(0u, Lines("Writes complete again")) << m_capture.All();
    Run([&]() { m_owner.m_transport.reset(); });
    EXPECT_EQ(1u, Lines("|Info|Writes complete again")) << m_capture.All();
    EXPECT_LT(before, Lines("|Info|"));
}

// The owner asks how much of its data fits below the hold mark once cut into packets (a session
// header and the data in packets of the channel's size): a chunk of 4096 bytes is 129 packets of
// 32 bytes. What fits goes; the rest would pass the mark and begins a full period at once.
TEST_F(MbcAdapterTest, TheRoomForDataCountsThePacketsItBecomes)
{
    AdapterOptions options;
    options.m_config = "MbcAdapterMaxPacketSize = 32\n";
    Create(options);
    Channel(true, 1600);
    ASSERT_EQ((Events{"State:Connected"}), m_owner.m_events);
    m_wire.m_holdResults = true;
    const std::size_t high = VdiCommon::SendBacklog::c_highWater;
    std::vector<std::size_t> rooms;
    std::size_t sentBefore = 0;
    Run([&]() { sentBefore = m_wire.m_sent.size(); });
    Run([&]() {
        for (int i = 0; i < 10 && !Transport().SendBacklogFull(); ++i)
        {
            const std::size_t room = Transport().SendRoomFor(4096);
            rooms.push_back(room);
            if (room > 0)
                Transport().SendData(Filled(std::min<std::size_t>(room, 4096), i));
        }
    });
    Settle();
    // 3 chunks of 129 packets, then room for 125 packets: 125 * 32 - 32 bytes.
    EXPECT_EQ((std::vector<std::size_t>{4096, 4096, 4096, 125 * 32 - 32}), rooms);
    Run([&]() {
        EXPECT_EQ(sentBefore + high, m_wire.m_sent.size());
        EXPECT_TRUE(Transport().SendBacklogFull());
        EXPECT_EQ(0u, Transport().SendRoomFor(1));
    });
    EXPECT_EQ(0u, Lines("No write completed"));
    const std::uint32_t quiet = QuickStartStallMs();
    Advance(quiet);  // the hold the room began ends by the stall as any
    EXPECT_EQ(1u, Lines("No write completed for " + std::to_string(quiet) +
                        " ms with 512 waiting at the host: data goes on up to "))
        << m_capture.All();
    EXPECT_EQ((Events{"State:Connected", "Drained"}), m_owner.m_events);
}

namespace
{
    struct GuardCase
    {
        std::string name;
        std::size_t left;       // writes the host keeps after the failure
        bool brokenPacket;      // the refusal cut a packet: the peer holds its first piece
    };
}

// The driver refuses writes while its list is full (the guard): the session ends once, however
// many are refused. Once the host is down to the low-water mark, and the peer has dropped what a
// cut packet left incomplete, the channel carries data again: the new session's first connect goes
// twice, so the peer that still holds the old session ends it at the first and takes the second,
// and the session is up at once (no reply time-out of 8 s).
TEST_F(HeldResultsTest, AChannelFailedByTheGuardComesBackAtTheLowMarkAndConnectsAtOnce)
{
    const std::vector<GuardCase> cases = {
        {"0 left", 0, false}, {"1 left", 1, false}, {"113 left", 113, false}, {"113 left, a packet cut", 113, true},
    };
    for (const GuardCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Run([&]() {
            m_owner.m_transport.reset();
            m_remote.reset();
        });
        m_wire = Wire();
        m_owner.m_events.clear();
        m_capture.Clear();
        m_answered = 0;
        SetUp();
        const std::size_t before = 300;
        Send(before);
        // The refusals come at once (the driver answers them itself); the writes before wait.
        m_wire.m_holdResults = false;
        if (c.brokenPacket)
            m_wire.m_nextResults = {SendDataRes::Ok, SendDataRes::Failed};  // a packet of two pieces, cut
        else
            m_wire.m_nextResults = {SendDataRes::Failed, SendDataRes::Failed};
        Run([&]() {
            Transport().SendData(Filled(c.brokenPacket ? 2000 : 10, 1));
            if (!c.brokenPacket)
                Transport().SendData(Filled(10, 2));  // dropped: the session has not heard yet
        });
        Settle();
        m_wire.m_holdResults = true;
        EXPECT_EQ(1u, Lines("Transport OnError with cause Unrecoverable ll-transport error.")) << m_capture.All();
        EXPECT_EQ((Events{"State:Connected", "State:Disconnected"}), m_owner.m_events);
        const std::size_t sent = SentPackets();

        Answer(before - c.left);
        Advance(1200);  // the peer's fragmentation time-out, and nothing from the adapter yet
        EXPECT_EQ(sent, SentPackets());
        Advance(300);
        EXPECT_EQ(1u, Lines("|Info|The host is down to " + std::to_string(c.left) +
                            " waiting writes: the channel carries data again"))
            << m_capture.All();
        EXPECT_EQ(sent + 2, SentPackets()) << "the new session's connect, twice";
        EXPECT_EQ("State:Connected", m_owner.m_events.back()) << m_capture.All();
        Run([&]() { Transport().SendData(Filled(10, 3)); });
        Settle();
        EXPECT_EQ("Data:10", m_remote->m_events.back());
    }
}

// A host that holds writes and completes none: one Warning after 10 s, then at most one a minute;
// a result starts the quiet time again.
TEST_F(HeldResultsTest, AHostThatCompletesNothingForTenSecondsIsNamedThenOnceAMinute)
{
    const std::string line = "|Warning|The host has completed no write for ";
    Send(5);
    Advance(9999);
    EXPECT_EQ(0u, Lines(line));
    Advance(1);
    EXPECT_EQ(1u, Lines(line + "10 s with 5 waiting")) << m_capture.All();
    for (int i = 0; i < 59; ++i)
        Advance(1000);
    Advance(999);
    EXPECT_EQ(1u, Lines(line));
    Advance(1);
    EXPECT_EQ(1u, Lines(line + "70 s with ")) << m_capture.All();
    std::size_t held = 0;
    Run([&]() { held = m_wire.m_heldResults.size(); });
    Answer(held - 1 - m_answered);  // all but the last: the quiet time starts again
    Advance(10000);
    EXPECT_EQ(2u, Lines(line)) << "within the minute of the last warning";
    for (int i = 0; i < 50; ++i)
        Advance(1000);
    EXPECT_EQ(3u, Lines(line)) << m_capture.All();
}

// A link that falls below what was kept for it: the warning says once that what waits is more than
// the link now carries before a ping's reply is due. A result a millisecond for 600 ms with the
// backlog kept full, then one every 200 ms.
TEST_F(HeldResultsTest, ALinkThatFallsBelowWhatWaitsIsNamedOnce)
{
    const std::string line = "|Warning|What waits at the host (";
    const auto step = [&](std::uint32_t every) {
        SendUntilFull();
        Advance(every);
        Answer(1);
    };
    for (int i = 0; i < 600; ++i)
        step(1);
    EXPECT_EQ(0u, Lines(line)) << m_capture.All();
    for (int i = 0; i < 25; ++i)
        step(200);
    EXPECT_EQ(1u, Lines(line)) << m_capture.All();
    EXPECT_EQ(1u, Lines("is more than the link carries before a ping's reply is due (")) << m_capture.All();
}
