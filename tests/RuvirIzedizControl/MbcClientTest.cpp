// The media-bridge client over a fake transport the test drives (state notices and received
// chunks) and over the TCP transports: its endpoint's life, requests reaching their handlers,
// responses leaving, its records, and what bad input from the peer does.

#include <functional>
#include <memory>
#include <mutex>
#include <typeinfo>

#include <gtest/gtest.h>

#include "BvLogV2/LogLevels.h"
#include "BvNet/HostAddr.h"
#include "MbProtocol/MbProto.h"
#include "MbProtocol/MbTestHelpers.h"
#include "MbProtocol/PackReceiver.h"
#include "MbProtocol/Packet.h"
#include "RuvirIzedizControl/DataTypes/CommandLists.h"
#include "RuvirIzedizControl/DataTypes/RequestMessages.h"
#include "RuvirIzedizControl/DataTypes/ResponseMessages.h"
#include "RuvirIzedizControl/MbcClient.h"
#include "RuvirIzedizControl/MbcTcpTransp.h"
#include "TestSupport/CaptureLog.h"
#include "TestSupport/MsgThreadHelpers.h"
#include "TestSupport/WaitHelpers.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"

using namespace RuvirIzedizControl;
using TestSupport::Flush;
using TestSupport::OnThread;
using Strings = std::vector<std::string>;

namespace
{
    using PeerProto = MbProtocol::MbProto<1, RequestList, RespList>;

    // A transport whose state the test sets and whose sent bytes and disconnects it keeps.
    class FakeTransp : public IMbcTransp
    {
    public:
        // The client hands its event sink over in the constructor parameters. Keeping the
        // reference lets Notice and Receive play the transport's part by calling it directly.
        explicit FakeTransp(const MbcTranspCtorParams& params) : m_events(params.m_events) {}

        void SendData(const Utils::ByteArray& data) override { m_sent.push_back(data); }
        MbcTranspState GetState() const override { return m_state; }
        // Only the restart flag is recorded and no state change is reported, so after a disconnect
        // request the client goes on as connected until a test sends a notice itself.
        void Disconnect(bool restart) override { m_disconnects.push_back(restart); }

        IMbcTranspEvents& m_events;
        MbcTranspState m_state;
        std::vector<Utils::ByteArray> m_sent;
        std::vector<bool> m_disconnects;
    };

    // The client's user: records "State:<state>" and "<handler> <summary>" (any thread may read);
    // a test can hang an action on the next request.
    class User : public IMbcClientEvents
    {
    public:
        // Reads the state back through m_client, so a notice raised while CreateClient is still
        // running would dereference a null pointer. The fixture checks that none comes that early.
        void OnClientStateChanged() override { Add("State:" + Utils::WstringToUtf8(m_client->GetState().ToString())); }
        void OnStreamStartData(const StreamStartData& m) override { Request("OnStreamStartData " + m.m_name); }
        void OnStreamStopData(const StreamStopData& m) override { Request("OnStreamStopData " + m.m_name); }
        // to_string turns the flag into a number, so a muted state is recorded as "OnGlobalState
        // 1" and an unmuted one as "OnGlobalState 0".
        void OnGlobalState(const GlobalState& m) override { Request("OnGlobalState " + std::to_string(m.m_muted)); }
        void OnDtmfData(const DtmfData& m) override { Request("OnDtmfData " + m.m_digits); }
        void OnDtmfPlayer(const DtmfPlayer& m) override { Request("OnDtmfPlayer " + m.m_dtmf); }
        void OnDtmfDetector(const DtmfDetector& m) override { Request("OnDtmfDetector " + m.m_name); }
        void OnSetAudioDeviceRequest(const SetAudioDeviceRequest& m) override
        {
            Request("OnSetAudioDeviceRequest " + Utils::WstringToUtf8(m.m_speaker.m_uiName));
        }
        void OnSetSpkDigitalLevel(const SetSpkDigitalLevel& m) override
        {
            Request("OnSetSpkDigitalLevel " + std::to_string(m.m_level));
        }
        void OnSetMicDigitalLevel(const SetMicDigitalLevel& m) override
        {
            Request("OnSetMicDigitalLevel " + std::to_string(m.m_level));
        }
        void OnDevVolume(const DevVolume& m) override { Request("OnDevVolume " + std::to_string(m.m_deviceType)); }
        void OnMicLevelTrackingEnable(const MicLevelTrackingEnable& m) override
        {
            Request("OnMicLevelTrackingEnable " + std::to_string(m.m_enable));
        }
        void OnAgcCtrl(const AgcCtrl& m) override { Request("OnAgcCtrl " + std::to_string(m.m_enable)); }
        void OnTestAudioDev(const TestAudioDev&) override { Request("OnTestAudioDev"); }
        void OnSpkMp3Binary(const SpkMp3Binary& m) override
        {
            // Records the size instead of the content, which keeps the expected text short: 20000
            // bytes give "OnSpkMp3Binary 20000".
            Request("OnSpkMp3Binary " + std::to_string(m.m_data.Size()));
        }

        // Returns a copy taken under the lock, so the test thread can compare or poll it while the
        // client's thread goes on adding events.
        Strings Events() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_events;
        }

        std::unique_ptr<IMbcClient> m_client;
        // Not guarded by m_mutex: set it while no request can be arriving, as the tests do before
        // they send the packet.
        std::function<void ()> m_onRequest;  // run once, after the next request is recorded

    private:
        void Add(const std::string& e)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(e);
        }

        void Request(const std::string& e)
        {
            // Recorded before the action runs, so the event is kept even when the action destroys
            // the client. Add has released the lock by then, and the action may cause further
            // events without a deadlock on the non-recursive mutex.
            Add(e);
            if (!m_onRequest)
                return;
            // The action is moved to a local and the member cleared before the call. That makes it
            // run once, and lets it set a new action without destroying the function being
            // executed. The explicit nullptr is needed because a moved-from std::function has an
            // unspecified value.
            const std::function<void ()> action = std::move(m_onRequest);
            m_onRequest = nullptr;
            action();
        }

        mutable std::mutex m_mutex;
        Strings m_events;
    };

    // The controlling peer: a requesting endpoint whose packets the test hands to the client, and
    // which reads what the client sent as "<class> isRequest=<n> contexts=<d>/<r>" (an Error with
    // a text adds ": <text>").
    class Peer
    {
    public:
        explicit Peer(BvLogV2::Log& log)
            : m_proto(false, log, [this](const Utils::ByteArray& b) { m_out.push_back(b); },
                      [this](const MbProtocol::Packet& p) { return Received(p); })
        {
        }

        template<class T>
        Utils::ByteArray Packet(const T& message)
        {
            // Relies on Send handing the finished packet to the callback before it returns: back()
            // on an empty m_out would be undefined. Both contexts are 0, which the trace test
            // shows as contextToDispatch = 0 and contextToReply = 0.
            m_proto.Send(0, 0, message);
            const Utils::ByteArray res = m_out.back();
            // Emptied so that the next call again finds just its own packet.
            m_out.clear();
            return res;
        }

        // Feeds the sent buffers to the endpoint in order. Results pile up in m_received across
        // calls and are not cleared here, so a test that reads twice must expect both batches.
        void Read(const std::vector<Utils::ByteArray>& sent)
        {
            for (const Utils::ByteArray& b : sent)
                m_proto.PutData(b);
        }

        // Declared before the two vectors its callbacks fill, so it is constructed before them and
        // destroyed after them. This holds as long as neither callback runs during its
        // construction or destruction.
        PeerProto m_proto;
        std::vector<Utils::ByteArray> m_out;
        Strings m_received;

    private:
        bool Received(const MbProtocol::Packet& p)
        {
            const MbProtocol::PackHeader& h = p.Header();
            m_received.push_back(MbProtocol::FormatTypeid(p.CommandType()) + " isRequest=" +
                                 std::to_string(h.isRequest) + " contexts=" + std::to_string(h.contextToDispatch) +
                                 "/" + std::to_string(h.contextToReply));
            // As gives a null pointer for other classes. An Error with an empty text stays without
            // the ": " suffix, so a default Error reads "Error isRequest=0 contexts=0/0".
            const boost::shared_ptr<Error> error = p.As<Error>();
            if (error && !error->m_err.empty())
                m_received.back() += ": " + Utils::WstringToUtf8(error->m_err);
            return true;
        }
    };

    class MbcClientTest : public ::testing::Test
    {
    protected:
        ~MbcClientTest() override
        {
            // The client is destroyed on the thread it was created on, while that thread still
            // runs. Resetting here leaves m_client null for the later destruction of m_user, and
            // does no harm when a test has already reset it.
            OnThread(m_thread, [this]() { m_user.m_client.reset(); });
        }

        // Creates the client over a fake transport (or none).
        void Create(bool withTransport = true)
        {
            OnThread(m_thread, [&]() {
                // The null argument is the transport argument a factory may read; this factory
                // ignores it.
                m_user.m_client = CreateClient(m_log.Node(), m_user, nullptr, [&](const MbcTranspCtorParams& p) {
                    std::unique_ptr<FakeTransp> t;
                    if (withTransport)
                        t = std::make_unique<FakeTransp>(p);
                    // A plain observing pointer, because ownership leaves with the returned
                    // unique_ptr. It is null after Create(false), so Notice and Receive may not be
                    // used then, and it must not be used once the client is gone.
                    m_transp = t.get();
                    return t;
                });
                // Taken in the same run on the client's thread, before messages queued by
                // CreateClient can be handled. An event found here would have been raised inside
                // the factory call.
                m_eventsRightAfterCreate = m_user.Events();
            });
            // Lets the queued messages run, so a notice posted during creation is in Events() when
            // Create returns.
            Flush(m_thread);
        }

        // The transport reports a state.
        void Notice(TranspState state)
        {
            OnThread(m_thread, [&]() {
                // The state is set before the notice, so whoever calls GetState while handling it
                // sees the new value.
                m_transp->m_state = MbcTranspState(state, L"");
                m_transp->m_events.OnStateChanged();
            });
        }

        // The transport delivers a chunk.
        void Receive(const Utils::ByteArray& chunk)
        {
            OnThread(m_thread, [&]() { m_transp->m_events.OnRecvData(chunk); });
        }

        void OnClient(const std::function<void (IMbcClient&)>& fn)
        {
            OnThread(m_thread, [&]() { fn(*m_user.m_client); });
        }

        // Declared first because m_peer is built from its node. It is therefore also destroyed
        // last, after the client's thread and the objects that log to it.
        TestSupport::CaptureLog m_log;
        // Declared before m_user, so the thread outlives the user and its client.
        iCore::MsgThread m_thread{"MbcClient"};
        User m_user;
        FakeTransp* m_transp = nullptr;
        Strings m_eventsRightAfterCreate;
        Peer m_peer{m_log.Node()};
    };

    // Every response operation once, in the order of the response list.
    void SendOneOfEach(IMbcClient& c, int micLevel)
    {
        // The order matters: the response test compares the packets in this sequence, and it takes
        // the last one to be the microphone level.
        c.SendError(Error());
        c.SendClientInfo(ClientInfo());
        c.SendEvent(ClientEvent());
        c.SendAudioDeviceListUpdate(AudioDeviceListUpdate());
        c.SendPlatformDevLevelChaned(DevVolume());
        c.SendMicTracking(micLevel);
    }

    // Sets the digits alone; the stream name stays empty, which the trace test expects to see as
    // m_streamName: "".
    DtmfData Dtmf(const std::string& digits)
    {
        DtmfData m;
        m.m_digits = digits;
        return m;
    }
}

TEST_F(MbcClientTest, WithoutATransportEverythingIsReportedAndIgnored)
{
    Create(false);
    EXPECT_TRUE(m_eventsRightAfterCreate.empty());
    // One event now, although none was there right after creation: the missing transport is
    // reported through the thread's queue, when m_client is already assigned.
    EXPECT_EQ(Strings{"State:FatalError Transport is null"}, m_user.Events());
    EXPECT_EQ(1u, m_log.Count("Warning", "Transport is null"));

    OnClient([](IMbcClient& c) {
        SendOneOfEach(c, 1);
        // Stopping without a transport must be harmless too; it adds none of the errors counted
        // below.
        c.StopTransport();
    });
    for (const char* name : {"SendError", "SendClientInfo", "SendEvent", "SendAudioDeviceListUpdate",
                             "SendPlatformDevLevelChaned", "SendMicTracking"})
        EXPECT_EQ(1u, m_log.Count("Error", "'" + std::string(name) + "' is ignored due to empty protocol")) << name;
}

TEST_F(MbcClientTest, AnEndpointExistsExactlyWhileTheTransportIsConnected)
{
    Create();
    EXPECT_TRUE(m_user.Events().empty());
    Receive(m_peer.Packet(Dtmf("1")));  // before Connected: dropped
    EXPECT_EQ(1u, m_log.Count("Warning", "ignore data with empty protocol!"));
    OnClient([](IMbcClient& c) { c.SendMicTracking(1); });
    EXPECT_EQ(1u, m_log.Count("Error", "'SendMicTracking' is ignored due to empty protocol"));

    // Two notices of Connected keep one endpoint: a packet split across them is assembled.
    Notice(TranspState::Connected);
    const Utils::ByteArray second = m_peer.Packet(Dtmf("2"));
    // The end of a slice is exclusive, so this is bytes 0 to 9 and the later slice starts at byte
    // 10. If the repeated notice replaced the endpoint, these ten bytes would be lost and
    // "OnDtmfData 2" would not appear.
    Receive(MbTest::Slice(second, 0, 10));
    Notice(TranspState::Connected);
    Receive(MbTest::Slice(second, 10, second.Size()));

    // Disconnected between two halves drops the first one.
    const Utils::ByteArray third = m_peer.Packet(Dtmf("3"));
    Receive(MbTest::Slice(third, 0, 10));
    Notice(TranspState::Disconnected);
    Notice(TranspState::Connected);
    Receive(MbTest::Slice(third, 10, third.Size()));  // read as the start of a header
    Receive(m_peer.Packet(Dtmf("4")));

    // Packet 1 came before the endpoint existed. The tail of packet 3 shifts the reading of all
    // that follows, so packet 4 is lost with it. The fake reports no state on a disconnect, hence
    // the list ends with Connected.
    EXPECT_EQ((Strings{"State:Connected", "State:Connected", "OnDtmfData 2", "State:Disconnected", "State:Connected"}),
              m_user.Events());
    // Three notices of Connected were sent, and the repeated one is logged as well although it
    // keeps the endpoint.
    EXPECT_EQ(3u, m_log.Count("Info", "transp state changed: Connected"));
    EXPECT_EQ(1u, m_log.Count("Info", "transp state changed: Disconnected"));
    // The misread stream ends: logged, the transport asked once to disconnect (no restart).
    EXPECT_EQ(1u, m_log.CountContaining("Error|CRC code mismatch: actual("));
    EXPECT_EQ(1u, m_log.Count("Error", "The received stream is broken, the transport is disconnected"));
    // Compares the whole list: exactly one call, with restart false.
    EXPECT_EQ(std::vector<bool>{false}, m_transp->m_disconnects);
}

TEST_F(MbcClientTest, EveryRequestReachesItsHandler)
{
    Create();
    Notice(TranspState::Connected);
    StreamStartData start;
    start.m_name = "s1";
    StreamStopData stop;
    stop.m_name = "s2";
    GlobalState global;
    global.m_muted = true;
    DtmfPlayer player;
    player.m_dtmf = "5";
    DtmfDetector detector;
    detector.m_name = "s3";
    SetAudioDeviceRequest device;
    device.m_speaker.m_uiName = L"spk";
    SetSpkDigitalLevel spk;
    // A negative level here and 300 below, which does not fit in one byte, show that sign and size
    // survive the encoding.
    spk.m_level = -4;
    SetMicDigitalLevel mic;
    mic.m_level = 300;
    DevVolume volume;
    volume.m_deviceType = 2;
    MicLevelTrackingEnable tracking;
    tracking.m_enable = true;
    // The flag is left at its default, which the handler records as "OnAgcCtrl 0".
    AgcCtrl agc;
    SpkMp3Binary mp3;
    // Much larger than the 1000-byte chunks below, so this request has to be assembled from about
    // twenty of them.
    mp3.m_data = Utils::ByteArray(std::size_t(20000), 7, 0);
    // The fourteen packets form one stream in the order of the expected events.
    const Utils::ByteArray all = MbTest::Join({m_peer.Packet(start), m_peer.Packet(stop), m_peer.Packet(global),
                                               m_peer.Packet(Dtmf("#")), m_peer.Packet(player),
                                               m_peer.Packet(detector), m_peer.Packet(device), m_peer.Packet(spk),
                                               m_peer.Packet(mic), m_peer.Packet(volume), m_peer.Packet(tracking),
                                               m_peer.Packet(agc), m_peer.Packet(TestAudioDev()), m_peer.Packet(mp3)});
    // The cuts ignore packet borders: one chunk can carry several small requests and the start of
    // another. min shortens the last chunk to what is left.
    for (std::size_t offset = 0; offset < all.Size(); offset += 1000)  // in chunks cut anywhere
        Receive(MbTest::Slice(all, offset, std::min(all.Size(), offset + 1000)));
    EXPECT_EQ((Strings{"State:Connected", "OnStreamStartData s1", "OnStreamStopData s2", "OnGlobalState 1",
                       "OnDtmfData #", "OnDtmfPlayer 5", "OnDtmfDetector s3", "OnSetAudioDeviceRequest spk",
                       "OnSetSpkDigitalLevel -4", "OnSetMicDigitalLevel 300", "OnDevVolume 2",
                       "OnMicLevelTrackingEnable 1", "OnAgcCtrl 0", "OnTestAudioDev", "OnSpkMp3Binary 20000"}),
              m_user.Events());
    // Fourteen requests, each traced once by the client and once by the protocol.
    EXPECT_EQ(14u, m_log.CountContaining("MbcCmd|got cmd type = RuvirIzedizControl::"));
    EXPECT_EQ(14u, m_log.CountContaining("|Dispatch to 'default'[0]; PACKET req cmd = "));
}

TEST_F(MbcClientTest, ARequestIsTracedOnceBeforeItsHandlerRuns)
{
    Create();
    Notice(TranspState::Connected);
    // Written to the same log as the traces, so the position of this line shows when the handler
    // ran.
    m_user.m_onRequest = [this]() { m_log.Node().Add(*BvLogV2::g_info, "handler ran"); };
    const Utils::ByteArray packet = m_peer.Packet(Dtmf("12"));
    // Cleared after the packet is built, because the peer logs to the same node; what remains
    // comes from receiving.
    m_log.Clear();
    Receive(packet);
    // The full list is compared, so an additional or reordered line fails too. The data ends in 31
    // 32, the ASCII codes of the digits "12".
    EXPECT_EQ((Strings{"Packet|Dispatch to 'default'[0]; PACKET req cmd = 3 [DtmfData] contextToDispatch = 0 "
                       "contextToReply = 0 ver = 1 data[6] {0a a0 0a a2 31 32}",
                       "MbcCmd|got cmd type = RuvirIzedizControl::DtmfData: {\n   m_streamName: \"\"\n   m_digits: \"12\"\n}\n",
                       "Info|handler ran"}),
              m_log.Lines());
}

TEST_F(MbcClientTest, ResponsesLeaveAsResponsesToTheDefaultContexts)
{
    Create();
    Notice(TranspState::Connected);
    OnClient([](IMbcClient& c) { SendOneOfEach(c, 42); });
    // The peer decodes the raw buffers, so the check covers what was really put on the wire, not
    // just which calls were made.
    m_peer.Read(m_transp->m_sent);
    EXPECT_EQ((Strings{"Error isRequest=0 contexts=0/0", "ClientInfo isRequest=0 contexts=0/0",
                       "ClientEvent isRequest=0 contexts=0/0", "AudioDeviceListUpdate isRequest=0 contexts=0/0",
                       "DevVolume isRequest=0 contexts=0/0", "MicLevelTracking isRequest=0 contexts=0/0"}),
              m_peer.m_received);
    // The level went out last, so back() is its packet. Bytes 25 and 26 are compared; 2A is
    // hexadecimal for 42, the level passed in.
    EXPECT_EQ("03 2A", MetaTest::Hex(MbTest::Slice(m_transp->m_sent.back(), 25, 27)));
    // The client traces all six operations, the level included; the protocol's own trace below
    // leaves the level out.
    EXPECT_EQ(6u, m_log.CountContaining("MbcCmd|DoSend "));
    EXPECT_EQ(1u, m_log.Count("MbcCmd", "DoSend SendMicTracking Body: type = RuvirIzedizControl::MicLevelTracking: {\n"
                                        "   m_level: 42\n}\n"));
    EXPECT_EQ(5u, m_log.CountContaining("|Sending PACKET resp"));  // none for MicLevelTracking
    EXPECT_EQ(0u, m_log.CountContaining("Sending PACKET resp cmd = 5"));
}

TEST_F(MbcClientTest, AHandlerMayAnswerStopTheTransportOrDestroyTheClient)
{
    Create();
    Notice(TranspState::Connected);
    // Both calls are made from inside the dispatch of the request, so the client has to bear being
    // re-entered by its own handler.
    m_user.m_onRequest = [this]() {
        ClientEvent event;
        event.m_sender = "dtmf";
        m_user.m_client->SendEvent(event);
        m_user.m_client->StopTransport();
    };
    Receive(m_peer.Packet(Dtmf("1")));
    EXPECT_EQ(1u, m_transp->m_sent.size());
    // The fake records the request without reporting Disconnected, so the endpoint stays and the
    // next chunk is still dispatched.
    EXPECT_EQ(std::vector<bool>{false}, m_transp->m_disconnects);

    // Destroying the client while a chunk is dispatched: the rest of the chunk is not.
    m_user.m_onRequest = [this]() { m_user.m_client.reset(); };
    // Both packets travel in one chunk, so the client is destroyed while the second is still
    // waiting in the same call. From here m_transp must not be used, as the client owned the
    // transport.
    Receive(MbTest::Join({m_peer.Packet(Dtmf("2")), m_peer.Packet(Dtmf("3"))}));
    EXPECT_EQ((Strings{"State:Connected", "OnDtmfData 1", "OnDtmfData 2"}), m_user.Events());
    EXPECT_FALSE(m_user.m_client);
}

TEST_F(MbcClientTest, ARefusedPacketIsDroppedAloneAndTheStreamGoesOn)
{
    Create();
    Notice(TranspState::Connected);
    MbProtocol::PackHeader h = MbTest::Header(true, 7);
    // All three frames arrive in one chunk. The reader must find the end of each refused frame to
    // reach the good packet behind it.
    Receive(MbTest::Join({MbTest::Frame(h, "03 05 00"), MbTest::Frame(MbTest::Header(true, 14), ""),
                          m_peer.Packet(Dtmf("9"))}));
    EXPECT_EQ((Strings{"State:Connected", "OnDtmfData 9"}), m_user.Events());
    EXPECT_EQ(2u, m_log.CountContaining("Error|Bad incoming packet PACKET req cmd = "));
    // In contrast to a broken stream, a refused packet does not cost the connection.
    EXPECT_TRUE(m_transp->m_disconnects.empty());
}

// A response the peer would refuse is not sent; the peer, waiting for it, gets an Error naming it
// and why in its place, and the connection goes on.
TEST_F(MbcClientTest, AResponseTooLargeToSendReachesThePeerAsAnError)
{
    Create();
    Notice(TranspState::Connected);
    // No message traces: rendering the large message as text is not what is tested here.
    m_log.Node().SetLevel(BvLogV2::LevelToMask(static_cast<BvLogV2::LogLevel>(BvLogV2::KnownLogLevel::Info)), true);
    ClientEvent event;
    // The text alone fills the limit exactly. The other bytes of the encoded event add 10, which
    // gives the size of limit + 10 named in the expected reason.
    event.m_sender.assign(MbProtocol::PackReceiver::c_maxPayloadSize, 's');  // its tags make it too large
    OnClient([&](IMbcClient& c) {
        c.SendEvent(event);
        c.SendMicTracking(7);
    });
    event.m_sender.clear();

    // Built from typeid because the text of a type name depends on the compiler.
    const std::string reason = "Packet " + std::string(typeid(ClientEvent).name()) + " of " +
                               std::to_string(MbProtocol::PackReceiver::c_maxPayloadSize + 10) +
                               " payload bytes is above the limit of " +
                               std::to_string(MbProtocol::PackReceiver::c_maxPayloadSize) + " bytes; not sent";
    EXPECT_EQ(1u, m_log.Count("Error", "'SendEvent' is refused: " + reason));
    // Two packets: the Error in place of the event, then the level, which shows that sending still
    // works after the refusal.
    ASSERT_EQ(2u, m_transp->m_sent.size());
    m_peer.Read(m_transp->m_sent);
    EXPECT_EQ((Strings{"Error isRequest=0 contexts=0/0: 'SendEvent' is refused: " + reason,
                       "MicLevelTracking isRequest=0 contexts=0/0"}),
              m_peer.m_received);
    EXPECT_TRUE(m_transp->m_disconnects.empty());
}

TEST(MbcClientTcpTest, RequestsAndResponsesOverTheTcpTransports)
{
    // The peer: a TCP server transport with a requesting endpoint over it.
    class TcpPeer : public iCore::MsgObject, public IMbcTranspEvents
    {
    public:
        // Port 0 lets the system choose a free port, and the factory writes the resulting address
        // to m_address. That member is declared before m_server and so already exists when its
        // pointer is passed.
        TcpPeer(iCore::MsgThread& thread, BvLogV2::Log& log)
            : iCore::MsgObject(thread), m_peer(log), m_server(CreateTcpServerTransp(log, 0, *this, &m_address))
        {
        }

        void OnStateChanged() override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Needs m_server to be assigned, so it depends on the transport not raising events
            // inside its factory.
            m_connected = m_server->GetState().IsConnected();
        }
        void OnRecvData(const Utils::ByteArray& data) override
        {
            // The endpoint is used on the transport's thread without a lock; the test thread gets
            // the separate copy made under the mutex.
            m_peer.Read({data});
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received = m_peer.m_received;
        }

        bool Connected() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_connected;
        }
        Strings Received() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_received;
        }

        BvNet::HostAddr m_address;
        Peer m_peer;
        std::unique_ptr<IMbcTransp> m_server;

    private:
        mutable std::mutex m_mutex;
        bool m_connected = false;
        Strings m_received;
    };

    TestSupport::CaptureLog log;
    iCore::MsgThread thread("MbcClientTcp");
    User user;
    std::unique_ptr<TcpPeer> peer;
    // Created on the message thread, where the transport's events are to arrive.
    OnThread(thread, [&]() { peer = std::make_unique<TcpPeer>(thread, log.Node()); });
    ASSERT_EQ("127.0.0.1", peer->m_address.Host());

    // The client's factory reads the address from its argument.
    TcpClientArg tcp;
    tcp.m_host = peer->m_address.Host();
    tcp.m_port = peer->m_address.Port();
    const ClientMbcTranspArg arg = tcp;
    // Set before the client exists, so it is in place for the first request. It captures user by
    // reference and looks up m_client only when it runs.
    user.m_onRequest = [&user]() {
        ClientEvent event;
        event.m_type = ClientEventType::DtmfDetected;
        user.m_client->SendEvent(event);
    };
    OnThread(thread, [&]() {
        user.m_client = CreateClient(log.Node(), user, &arg, [](const MbcTranspCtorParams& p) {
            // The reference form of boost::get throws bad_get if the variant holds another type.
            const TcpClientArg& a = boost::get<TcpClientArg>(*p.m_arg);
            return CreateTcpClientTransp(p.m_log, BvNet::HostAddr(a.m_host, a.m_port), p.m_events);
        });
    });
    // The two ends learn of the connection separately, so both are awaited. Without the server's
    // side there is no peer to send to, and without the client's endpoint the request would be
    // dropped.
    ASSERT_TRUE(TestSupport::WaitFor([&]() { return peer->Connected() && !user.Events().empty(); }));
    EXPECT_EQ(Strings{"State:Connected"}, user.Events());

    // Built and sent on the message thread, because the same endpoint also reads the client's
    // answers there.
    OnThread(thread, [&]() { peer->m_server->SendData(peer->m_peer.Packet(Dtmf("7"))); });
    // The answer is sent from within the request's handler, so once it has arrived the request is
    // recorded and the events need no wait of their own.
    ASSERT_TRUE(TestSupport::WaitFor([&]() { return !peer->Received().empty(); }));
    EXPECT_EQ((Strings{"State:Connected", "OnDtmfData 7"}), user.Events());
    EXPECT_EQ(Strings{"ClientEvent isRequest=0 contexts=0/0"}, peer->Received());

    // Stopping the transport: the client learns it and drops its endpoint.
    OnThread(thread, [&]() { user.m_client->StopTransport(); });
    ASSERT_TRUE(TestSupport::WaitFor([&]() { return user.Events().size() == 3; }));
    // rfind from position 0 tests for a prefix. The exact state is left open, as long as it is a
    // state and not Connected.
    EXPECT_EQ(0u, user.Events().back().rfind("State:", 0));
    EXPECT_NE("State:Connected", user.Events().back());
    // Client and peer are destroyed on their own thread before it goes out of scope, the client
    // first.
    OnThread(thread, [&]() {
        user.m_client.reset();
        peer.reset();
    });
}
