/*
 * Joins a byte transport to the user's handlers. Received bytes go from OnRecvData into the
 * protocol endpoint, whose packets the dispatcher decodes and hands to the matching
 * IMbcClientEvents method. Responses take the other way: the Send methods pass through DoSend into
 * the endpoint, which gives its packets to the transport. The transport's state notices create and
 * drop the endpoint, so nothing is decoded or sent before the first Connected notice.
 */
#include "RuvirIzedizControl/MbcClient.h"

#include <string>

#include "BvLogV2/Log.h"
#include "ESS/ErrorsSubsystem.h"
#include "MbProtocol/MbDispatcher.h"
#include "MbProtocol/MbProto.h"
#include "RuvirIzedizControl/DataTypes/CommandLists.h"
#include "RuvirIzedizControl/DataTypes/RequestMessages.h"
#include "RuvirIzedizControl/DataTypes/ResponseMessages.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgObject.h"

namespace RuvirIzedizControl
{
    // Never destroyed, like every tag a thread may log with while the process exits.
    const BvLogV2::Tag& g_CmdTag = *new BvLogV2::Tag("MbcCmd", BvLogV2::KnownLogLevel::User);

    namespace
    {
        using Proto = MbProtocol::MbProto<1, RequestList, RespList>;
        using Dispatcher = MbProtocol::MbDispatcher<IMbcClientEvents>;

        class Client : public iCore::MsgObject, public IMbcClient, public IMbcTranspEvents
        {
        public:
            Client(BvLogV2::Log& log, IMbcClientEvents& events, const ClientMbcTranspArg& arg,
                   const ClientTranspFactory& createTransport)
                : m_log(log, "Client"), m_events(&events),
                  m_disp(m_events, [this](const MbProtocol::Packet& packet, const MbProtocol::MetaObject& message,
                                          const std::string& typeName) { OnDispMatch(packet, message, typeName); })
            {
                // The handlers are in place before a transport exists that could deliver a
                // request.
                AddHandlers();
                ESS_ASSERT(createTransport);
                // The transport gets a reference to this object while m_transp is still null: a
                // state notice or data delivered from inside the factory would fail the asserts in
                // OnStateChanged and OnRecvData. The first notice has to come later, as the one
                // MbcTcpConn posts does.
                m_transp = createTransport(MbcTranspCtorParams{getMsgThread(), m_log, *this, &arg});
                if (m_transp)
                    return;
                m_log.Add(*BvLogV2::g_warning, "Transport is null");
                // Posted, not called: the user does not hold the client yet and could not ask
                // GetState().
                PutFunctor([this]() { m_events->OnClientStateChanged(); });
            }

            // IMbcClient
            MbcTranspState GetState() const override
            {
                if (!m_transp)
                    return MbcTranspState(TranspState::FatalError, L"Transport is null");
                return m_transp->GetState();
            }

            void StopTransport() override
            {
                // The false means no restart. The endpoint is left alone here; it goes with the
                // transport's next notice of a state other than Connected.
                if (m_transp)
                    m_transp->Disconnect(false);
            }

            void SendError(const Error& message) override { DoSend("SendError", message); }
            void SendClientInfo(const ClientInfo& message) override { DoSend("SendClientInfo", message); }
            void SendEvent(const ClientEvent& message) override { DoSend("SendEvent", message); }
            void SendAudioDeviceListUpdate(const AudioDeviceListUpdate& message) override
            {
                DoSend("SendAudioDeviceListUpdate", message);
            }
            void SendPlatformDevLevelChaned(const DevVolume& message) override
            {
                DoSend("SendPlatformDevLevelChaned", message);
            }
            void SendMicTracking(int level) override
            {
                MicLevelTracking message;
                message.m_level = level;
                DoSend("SendMicTracking", message);
            }

            // IMbcTranspEvents
            void OnStateChanged() override
            {
                CheckContext();
                ESS_ASSERT(m_transp);
                const MbcTranspState state = m_transp->GetState();
                m_log.Add(*BvLogV2::g_info, L"transp state changed: {}", state.ToString());
                // Dropping the endpoint also drops a half-received packet, so it cannot mix with
                // the bytes of the next connection. A repeated Connected notice keeps the running
                // endpoint and its place in the stream.
                if (!state.IsConnected())
                    m_proto.reset();
                else if (!m_proto)
                    CreateProto();
                // Comes last: the endpoint already exists, so the user may send from the handler,
                // and the handler may destroy this client, after which no member may be touched.
                m_events->OnClientStateChanged();
            }

            void OnRecvData(const Utils::ByteArray& data) override
            {
                CheckContext();
                ESS_ASSERT(m_transp);
                if (!m_proto)
                {
                    m_log.Add(*BvLogV2::g_warning, "ignore data with empty protocol!");
                    return;
                }
                // After EndpointGone this client may be gone too: touch nothing.
                if (m_proto->PutData(data) != Proto::PutResult::StreamEnded || m_streamEndHandled)
                    return;
                // Disconnect may leave the transport Connected until the peer answers, as
                // MbcTcpConn does, so more reads can follow; the flag keeps them from logging and
                // disconnecting again.
                m_streamEndHandled = true;
                m_log.Add(*BvLogV2::g_error, "The received stream is broken, the transport is disconnected");
                m_transp->Disconnect(false);
            }

        private:
            void AddHandlers()
            {
                // One handler for each of the fourteen classes of RequestList; a class added there
                // needs its handler here to reach the user.
                m_disp.Add(&IMbcClientEvents::OnStreamStartData);
                m_disp.Add(&IMbcClientEvents::OnStreamStopData);
                m_disp.Add(&IMbcClientEvents::OnGlobalState);
                m_disp.Add(&IMbcClientEvents::OnDtmfData);
                m_disp.Add(&IMbcClientEvents::OnDtmfPlayer);
                m_disp.Add(&IMbcClientEvents::OnDtmfDetector);
                m_disp.Add(&IMbcClientEvents::OnSetAudioDeviceRequest);
                m_disp.Add(&IMbcClientEvents::OnSetSpkDigitalLevel);
                m_disp.Add(&IMbcClientEvents::OnSetMicDigitalLevel);
                m_disp.Add(&IMbcClientEvents::OnDevVolume);
                m_disp.Add(&IMbcClientEvents::OnMicLevelTrackingEnable);
                m_disp.Add(&IMbcClientEvents::OnAgcCtrl);
                m_disp.Add(&IMbcClientEvents::OnTestAudioDev);
                m_disp.Add(&IMbcClientEvents::OnSpkMp3Binary);
            }

            void CreateProto()
            {
                // The flag belongs to one endpoint: left set, it would keep a broken stream on the
                // next connection from being disconnected.
                m_streamEndHandled = false;
                m_proto = std::make_unique<Proto>(
                    true, m_log,
                    [this](const Utils::ByteArray& packet) {
                        ESS_ASSERT(m_transp);
                        m_transp->SendData(packet);
                    },
                    [this](const MbProtocol::Packet& packet) { return m_disp.Dispatch(packet); });
            }

            void OnDispMatch(const MbProtocol::Packet& packet, const MbProtocol::MetaObject& message, const std::string&)
            {
                // The level is checked first so that the message is turned into text only when it
                // will be logged.
                if (packet.NonTraceable() || !m_log.Active(g_CmdTag.Level()))
                    return;
                m_log.Add(g_CmdTag, L"got cmd {}", message.ToString());
            }

            template<class T>
            void DoSend(const char* name, const T& message)
            {
                // The endpoint follows the transport's notice, not its state. MbcTcpConn turns
                // Connected at once but posts the notice, so a response sent in between is dropped
                // here although GetState() already says Connected.
                if (!m_proto)
                {
                    m_log.Add(*BvLogV2::g_error, "'{}' is ignored due to empty protocol", name);
                    return;
                }
                if (m_log.Active(g_CmdTag.Level()))
                    m_log.Add(g_CmdTag, L"DoSend {} Body: {}", name, message.ToString());
                try
                {
                    // Only PacketTooLarge is handled below; any other exception reaches the caller
                    // of the Send method.
                    m_proto->Send(0, 0, message);
                }
                catch (const MbProtocol::PacketTooLarge& e)
                {
                    m_log.Add(*BvLogV2::g_error, L"'{}' is refused: {}", name, e.getTextMessage());
                    AnswerRefusal(name, e.getTextMessage());
                }
            }

            // The peer waits for the response that was refused: it gets an Error with the same
            // text instead. That text is short, so this Error is never refused in turn.
            void AnswerRefusal(const char* name, const std::wstring& reason)
            {
                Error error;
                error.m_err = L"'" + Utils::Utf8ToWstring(name) + L"' is refused: " + reason;
                // Goes back through DoSend, so a refused SendError is answered by a second, short
                // Error, and the recursion ends there.
                DoSend("SendError", error);
            }

            // The transport is given a reference to this log, so it stands before m_transp and is
            // destroyed after it.
            BvLogV2::Log m_log;
            IMbcClientEvents* m_events;
            std::unique_ptr<IMbcTransp> m_transp;
            std::unique_ptr<Proto> m_proto;  // exactly while the transport is Connected
            bool m_streamEndHandled = false;
            Dispatcher m_disp;
        };
    }

    std::unique_ptr<IMbcClient> CreateClient(BvLogV2::Log& log, IMbcClientEvents& events,
                                             const ClientMbcTranspArg* arg, const ClientTranspFactory& createTransport)
    {
        // The factory sees a pointer to this local copy, which is gone when CreateClient returns:
        // a transport that needs the host or name later has to copy it.
        const ClientMbcTranspArg copy = arg != nullptr ? *arg : ClientMbcTranspArg(NoneArg());
        return std::make_unique<Client>(log, events, copy, createTransport);
    }
}
