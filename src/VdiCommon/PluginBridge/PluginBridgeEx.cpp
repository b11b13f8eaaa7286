#include "VdiCommon/PluginBridge/PluginBridgeEx.h"

#include <boost/optional.hpp>

#include "BvLogV2/BvLogTraceV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "BvNet/NetThread.h"
#include "CrashReporterTestUtils/CrashFromConfig.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTime.h"
#include "Platform/ThreadStartError.h"
#include "Utils/ByteArray.h"
#include "VdiCommon/ClientThread.h"
#include "VdiCommon/LogRate.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgTimerEx.h"

namespace VdiCommon::PluginBridge
{
    void PluginBridgeProf::AssertValid() const
    {
        ESS_ASSERT(m_createServer && m_launchClient);
        ESS_ASSERT(m_createClient);
    }

    namespace
    {
        using RuvirIzedizControl::IMbcTransp;
        using RuvirIzedizControl::TranspState;

        // The two sides of the bridge (the names are the enumerators', not the media's).
        enum TrType
        {
            TcpServer = 0,  // the local TCP server the module connects to
            TcpClient = 1,  // the client transport over the channel
        };

        const char* SideName(TrType side) { return side == TcpServer ? "TcpServer" : "TcpClient"; }

        template<class TSide>
        class IMbcTranspEventsTagged : public virtual Utils::IVirtualDestroy
        {
        public:
            virtual void OnStateChanged(const TSide& side) = 0;
            virtual void OnRecvData(const TSide& side, const Utils::ByteArray& data) = 0;
            virtual void OnSendBacklogDrained(const TSide& side) = 0;
        };

        // Hands one transport's events to the bridge with the side they come from.
        template<class TSide>
        class MbcTranspEventsDisp : public RuvirIzedizControl::IMbcTranspEvents
        {
        public:
            MbcTranspEventsDisp(TSide side, IMbcTranspEventsTagged<TSide>& owner) : m_side(side), m_owner(&owner) {}

            void OnStateChanged() override { m_owner->OnStateChanged(m_side); }
            void OnRecvData(const Utils::ByteArray& data) override { m_owner->OnRecvData(m_side, data); }
            void OnSendBacklogDrained() override { m_owner->OnSendBacklogDrained(m_side); }

        private:
            TSide m_side;
            IMbcTranspEventsTagged<TSide>* m_owner;
        };

        using Disp = MbcTranspEventsDisp<TrType>;

        class Bridge : public iCore::MsgObject, public IMbcTranspEventsTagged<TrType>
        {
        public:
            Bridge(iCore::MsgThread& thread, const PluginBridgeProf& profile)
                : iCore::MsgObject(thread, OwnedByThread), m_log(BvLogV2::RootNode(), "Bridge_to_prc"),
                  m_profile(profile), m_crashOnRequest(std::make_unique<CrashReporterTestUtils::CrashFromConfig>()),
                  m_holdLineTimer(thread)
            {
                m_profile.AssertValid();
                m_log.Add(*BvLogV2::g_info, "StartClient");
                m_clientDisp = std::make_unique<Disp>(TcpClient, *this);
                const RuvirIzedizControl::ClientMbcTranspArg none = RuvirIzedizControl::NoneArg();
                m_client = m_profile.m_createClient(
                    RuvirIzedizControl::MbcTranspCtorParams{thread, m_log, *m_clientDisp, &none});
            }

            ~Bridge() override
            {
                // A hold line left out is written as the relay stops: the last one tells the state.
                if (HoldLines().FlushNow())
                    WriteHoldLine();
                m_transpServer.reset();
                if (m_profile.m_shutdownNetThread)
                    BvNet::NetThread::ManualShutdown(false);
                // Transports before the event receivers they hold.
                m_crashOnRequest.reset();
                m_launcher.reset();
                m_client.reset();
            }

            void OnStateChanged(const TrType& side) override
            {
                if (side == TcpClient)
                    OnClientState();
                else
                    OnServerState();
            }

            void OnRecvData(const TrType& side, const Utils::ByteArray& data) override
            {
                if (m_log.Active(m_packetTag.Level()))
                    m_log.Add(m_packetTag, "OnRecvData {} [{}] {}", SideName(side), data.Size(), data.ToString());
                if (side == TcpClient)
                {
                    if (m_transpServer)
                        m_transpServer->SendData(data);
                    else
                        BvLogV2::Tracer::Trace(ESS_HERE, true, m_log, *BvLogV2::g_logTraceOnce,
                                               "There is no TcpServer side");
                    return;
                }
                if (!m_client)
                {
                    BvLogV2::Tracer::Trace(ESS_HERE, true, m_log, *BvLogV2::g_logTraceOnce, "There is no Client side");
                    return;
                }
                if (!m_waiting.IsNull())
                {
                    // Held receiving delivers nothing more; were it to, the bytes keep their order.
                    Utils::ByteArray joined(m_waiting.GetData(), m_waiting.Size(), m_waiting.Size() + data.Size());
                    joined.Append(data, false);
                    m_waiting = joined;
                    return;
                }
                if (!PassOn(data) && !m_moduleHeld)
                    HoldModule(true);
            }

            void OnSendBacklogDrained(const TrType& side) override
            {
                if (side != TcpClient || !m_moduleHeld)
                    return;
                const Utils::ByteArray waiting = m_waiting;
                m_waiting = Utils::ByteArray();
                if (!waiting.IsNull() && !PassOn(waiting))
                    return;  // still no room for all of it: the next drained report goes on
                HoldModule(false);
                if (m_closeAfterWaiting)
                    PostClose();
            }

        private:
            // Back-pressure, counted before the data goes: the client takes the part of a chunk
            // of the module's whose packets fit below its hold mark (SendRoomFor), the rest waits
            // here (one chunk at most: the module is held meanwhile). False when something waits
            // or the client's backlog is full.
            bool PassOn(const Utils::ByteArray& data)
            {
                const std::size_t room = m_client->SendRoomFor(data.Size());
                if (room >= data.Size())
                {
                    m_client->SendData(data);
                    return !m_client->SendBacklogFull();
                }
                if (room > 0)
                    m_client->SendData(data.Slice(0, room));
                m_waiting = data.Slice(room, data.Size() - room);
                return false;
            }

            void OnClientState()
            {
                const RuvirIzedizControl::MbcTranspState state = m_client->GetState();
                m_log.Add(*BvLogV2::g_info, "OnStateChanged, TcpClient: {}", state.m_state.ToString());
                if (state.IsConnected())
                {
                    StartRemoteModule();
                    return;
                }
                ShutdownRemoteModule();
                if (m_closeAfterWaiting)
                    PostClose();  // the session ended first: what waited went with it
            }

            void OnServerState()
            {
                if (!m_transpServer)
                    return;  // an event of a server that is already gone
                const RuvirIzedizControl::MbcTranspState state = m_transpServer->GetState();
                m_log.Add(*BvLogV2::g_info, "OnStateChanged, TcpServer: {} RestartLimit: {}", state.m_state.ToString(),
                          m_restartLimit);
                if (state.IsConnected())
                {
                    m_moduleConnected = true;
                    return;
                }
                ModuleLost(state.m_state == TranspState::Disconnected);
            }

            // The module's process ended. One that has connected is lost when its connection
            // ends (its server tells); one that has not is lost now.
            void OnModuleEnded(const Platform::ProgramEnd& end)
            {
                if (!m_transpServer || m_moduleConnected || m_closeAfterWaiting)
                    return;
                m_log.Add(*BvLogV2::g_error, "RuvirIzediz ended before it connected: {}", EndText(end));
                ModuleLost(false);
            }

            static std::string EndText(const Platform::ProgramEnd& end)
            {
                if (!end.known)
                    return "its status is unknown";
                return (end.signalled ? "signal " : "exit status ") + std::to_string(end.value);
            }

            // A restart while the limit allows; 'closedWithMarker': the module closed with the
            // transport's marker (what it sent before waits to go first).
            void ModuleLost(bool closedWithMarker)
            {
                const bool restart = m_restartLimit > 0;
                m_log.Add(*BvLogV2::g_info, "On Disc from client (DorodOvaru) side. Restart: {}", restart);
                if (restart)
                    --m_restartLimit;
                // A module that closed with its marker (not lost) sent what came before it: what of
                // that waits for room in the channel goes first.
                m_closeAfterWaiting = restart;
                if (!closedWithMarker || m_waiting.IsNull())
                    PostClose();
                if (m_restartLimit == c_remoteRestartLimit - 1)
                    RunDelayed(
                        [this]() {
                            m_log.Add(*BvLogV2::g_info, "Restore restart limit by timeout: {}->{}", m_restartLimit,
                                      c_remoteRestartLimit);
                            m_restartLimit = c_remoteRestartLimit;
                        },
                        c_restoreRestartLimitMs, false);
            }

            void StartRemoteModule()
            {
                m_log.Add(*BvLogV2::g_info, "StartRemoteModule");
                m_serverDisp = std::make_unique<Disp>(TcpServer, *this);
                PluginBridgeProf::ServerTransp server;
                try
                {
                    server = m_profile.m_createServer(m_log, *m_serverDisp);
                }
                catch (const Platform::ThreadStartError& e)
                {
                    // No network thread: as a server that does not listen.
                    m_log.Add(*BvLogV2::g_error, L"StartRemoteModule: {}; no module is started", e.getTextMessage());
                    m_transpServer.reset();
                    m_launcher.reset();
                    return;
                }
                std::unique_ptr<IMbcTransp> previous = std::move(m_transpServer);
                m_transpServer = std::move(server.m_transp);
                m_moduleConnected = false;
                ESS_ASSERT(m_transpServer);
                previous.reset();
                if (m_moduleHeld)
                    m_transpServer->HoldReceive(true);  // the backlog of the last module is still there
                if (m_transpServer->GetState().m_state == TranspState::FatalError)
                {
                    // Its own posted FatalError counts as a lost module.
                    m_log.Add(*BvLogV2::g_error, "StartRemoteModule: the server does not listen, no module is started");
                    m_launcher.reset();
                    return;
                }
                PluginBridgeProf::ModuleLaunch launch;
                launch.m_port = server.m_port;
                launch.m_modulePeer = server.m_modulePeer;
                launch.m_onEnded = [this](const Platform::ProgramEnd& end) { OnModuleEnded(end); };
                std::unique_ptr<Utils::IVirtualDestroy> launcher = m_profile.m_launchClient(m_log, launch);
                std::swap(m_launcher, launcher);
            }

            // Back-pressure: while the channel's writes wait at the host above the high-water mark,
            // nothing more is read from the media module (its connection keeps what came, in
            // order, and TCP slows the module down); reading goes on once the client reports the
            // backlog drained (down to the low-water mark, or no write completed for a while).
            // Each pause and each resume in the log, at most once a second each (a host that
            // completes in batches pauses the module at every batch); a line says how many of its
            // kind were left out before it.
            void HoldModule(bool hold)
            {
                m_moduleHeld = hold;
                LogRate& rate = HoldLines();
                const std::uint32_t now = Tick();
                if (rate.Allow(now))
                    WriteHoldLine();
                else
                    m_holdLineTimer.Start([this]() { FlushHoldLine(); }, static_cast<int>(rate.PendingDueIn(now)), false);
                if (m_transpServer)
                    m_transpServer->HoldReceive(hold);
            }

            static std::uint32_t Tick() { return static_cast<std::uint32_t>(Platform::GetSteadyTickMs()); }

            // The lines of the present state's kind.
            LogRate& HoldLines() { return m_moduleHeld ? m_pauseLines : m_resumeLines; }

            void WriteHoldLine()
            {
                m_log.Add(*BvLogV2::g_info, "{}{}",
                          m_moduleHeld ? "Reading from the media module paused: the channel's writes wait at the host"
                                       : "Reading from the media module resumed",
                          HoldLines().LeftOutText());
            }

            // A pause or resume line left out is written when its second ends, if it is still the
            // last of them (the state now): the last line always tells the state. A line of the
            // other kind left out before it waits for the next line of its kind, as before.
            void FlushHoldLine()
            {
                LogRate& rate = HoldLines();
                const std::uint32_t now = Tick();
                if (rate.Flush(now))
                    WriteHoldLine();
                else if (rate.Pending())
                    m_holdLineTimer.Start([this]() { FlushHoldLine(); }, static_cast<int>(rate.PendingDueIn(now)), false);
            }

            // The module's end, from a message of its own (outside the transports' events): its
            // server and launcher go, and the channel's session ends (a new one, with a new
            // module, follows when the close asked for a restart). Once per close.
            void PostClose()
            {
                PutFunctor([this]() {
                    if (!m_closeAfterWaiting)
                        return;
                    const bool restart = *m_closeAfterWaiting;
                    m_closeAfterWaiting.reset();
                    ShutdownRemoteModule();
                    m_client->Disconnect(restart);
                });
            }

            void ShutdownRemoteModule()
            {
                m_log.Add(*BvLogV2::g_info, "ShutdownRemoteModule");
                m_launcher.reset();
                m_transpServer.reset();
                m_waiting = Utils::ByteArray();  // the rest of the module's stream, gone with it
            }

            BvLogV2::Log m_log;
            PluginBridgeProf m_profile;
            std::unique_ptr<IMbcTransp> m_transpServer;
            std::unique_ptr<IMbcTransp> m_client;
            std::unique_ptr<Disp> m_serverDisp;
            std::unique_ptr<Disp> m_clientDisp;
            std::unique_ptr<Utils::IVirtualDestroy> m_launcher;
            int m_restartLimit = c_remoteRestartLimit;
            bool m_moduleConnected = false;  // the present server has served its module
            bool m_moduleHeld = false;  // reading from the media module is held (back-pressure)
            Utils::ByteArray m_waiting;  // the rest of the module's chunk that had no room yet
            // The module's server reported its end, the close is to come (PostClose): whether it
            // restarts. A module that closed with its marker while m_waiting held some of what it
            // sent waits here until that has gone.
            boost::optional<bool> m_closeAfterWaiting;
            LogRate m_pauseLines;
            LogRate m_resumeLines;
            std::unique_ptr<CrashReporterTestUtils::CrashFromConfig> m_crashOnRequest;
            const BvLogV2::Tag m_packetTag{"packet", BvLogV2::KnownLogLevel::User};
            iCore::MsgTimerEx m_holdLineTimer;  // a left-out hold line's second; first to go, it calls this bridge
        };
    }

    std::unique_ptr<Utils::IVirtualDestroy> ExecPluginBridge(const PluginBridgeProf& profile)
    {
        return StartClientThread("Bridge", [profile](iCore::MsgThread& thread) { new Bridge(thread, profile); });
    }
}
