#include "SessTranspLayer/StlConnectionImpl.h"

#include <algorithm>

#include <fmt/format.h>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTime.h"
#include "SessTranspLayer/IStl2Owner.h"
#include "SessTranspLayer/IdGen.h"
#include "SessTranspLayer/StlPacket.h"
#include "SessTranspLayer/StlPacketSerializer.h"
#include "SessTranspLayer/StlSessionEnv.h"
#include "iCore/MsgTimerEx.h"

namespace SessTranspLayer
{
    namespace
    {
        using BvLogV2::KnownLogLevel;

        const char* LogName(int role)
        {
            return role == StlConnectionParam::RoleClient ? "StlClient" : "StlServer";
        }

        int TimerMs(std::uint64_t ms)
        {
            return static_cast<int>(ms);  // in range: the parameters were checked at construction
        }

        // How much sooner than the server the client counts the server's ping watch out: 1 s of
        // the plug-in's 20 s, a twentieth of shorter watches (StlConnectionImpl::PeerWatchMs).
        const std::uint64_t c_peerWatchMarginMs = 1000;

        std::uint64_t PeerWatchMargin(std::uint64_t watch)
        {
            return std::min(c_peerWatchMarginMs, watch / 20);
        }
    }

    std::wstring StlConnectionImpl::EvErr::ToLogString() const
    {
        const std::string name = m_cause.ToString();
        return L"EvErr cause: " + std::wstring(name.begin(), name.end());
    }

    StlConnectionImpl::StlConnectionImpl(const StlConnectionParam& param, BvLogV2::Log& log, IStl2Owner& owner,
                                         IStlTransport& transport)
        : m_param(param), m_srcId(IdGen::GenSrcId()), m_owner(owner), m_transport(transport),
          m_stats(StlStats::Sample(param.maxPacketSize)), m_log(log, LogName(param.role)),
          m_tagPacket("packet", KnownLogLevel::User), m_tagState("state", KnownLogLevel::User),
          m_tagFsmEv("FsmEv", KnownLogLevel::User), m_tagFsmWarning("FsmWarning", KnownLogLevel::User),
          m_tagFsmErr("FsmErr", KnownLogLevel::User),
          m_fsm(param.role == StlConnectionParam::RoleClient ? St::stInitialCli : St::stInitialSrv, false,
                [this](const EvBase& ev) { FsmNoEvent(ev); },
                [this](St::EnumType o, St::EnumType n) { FsmChangeState(o, n); }, &StlConnectionImpl::StateName)
    {
        ESS_ASSERT(param.IsValid());
        m_env = std::make_unique<SessionEnv>(getMsgThread(), param.respTimeout, param.maxPacketDataSize,
                                             param.maxPacketSize);
        m_fragTimer = std::make_unique<iCore::MsgTimerEx>(getMsgThread());
        m_transport.SetUser(*this);
        InitFsm();
        m_log.Add(*BvLogV2::g_info, "SrcId = {}", m_srcId.Value());
        if (!IsClientMode())
            return;
        if (m_transport.IsConnected())
            AsyncFsmEvent(boost::shared_ptr<EvBase>(new EvConnectCmd()));
        else
            AsyncFsmEvent(boost::shared_ptr<EvBase>(new EvWaitTranspCmd()));
    }

    StlConnectionImpl::~StlConnectionImpl() = default;

    std::string StlConnectionImpl::StateName(St::EnumType s)
    {
        return St(s).ToString();
    }

    // ---- the table ----------------------------------------------------------------------------------

    void StlConnectionImpl::InitFsm()
    {
        if (IsClientMode())
            InitClientRows();
        else
            InitServerRows();
    }

    void StlConnectionImpl::InitClientRows()
    {
        using S = Utils::FsmSpecState;
        auto act = [this](auto fn) { return [this, fn](const auto& ev) { (this->*fn)(ev); }; };
        m_fsm.Add<EvConnectCmd>(St::stInitialCli, St::stWaitConnected, act(&StlConnectionImpl::StartCliSession));
        m_fsm.Add<EvWaitTranspCmd>(St::stInitialCli, St::stWaitTranspCli, act(&StlConnectionImpl::Nop));
        m_fsm.Add<EvConnectCmd>(St::stWaitTranspCli, St::stWaitConnected, act(&StlConnectionImpl::StartCliSession));
        m_fsm.Add<EvConnected>(St::stWaitConnected, St::stConnected, act(&StlConnectionImpl::CliConnected));
        m_fsm.Add<EvPong>(St::stConnected, S::_SameState_, act(&StlConnectionImpl::Nop));
        m_fsm.Add<EvDiscUserCmd>(St::stConnected, St::stWaitDisc,
                                 act(static_cast<void (StlConnectionImpl::*)(const EvBase&)>(&StlConnectionImpl::BeginDiscFlow)));
        m_fsm.Add<EvDiscPackCmd>(St::stConnected, St::stInitialCli, act(&StlConnectionImpl::DiscByRemote));
        m_fsm.Add<EvRxData>(St::stConnected, S::_SameState_, act(&StlConnectionImpl::ProcessRxData));
        m_fsm.Add<EvDisconected>(St::stWaitDisc, St::stInitialCli, act(&StlConnectionImpl::CorrectCloseSession));
        m_fsm.Add<EvErr>(S::_AnyState_, S::_DynamicState_, act(&StlConnectionImpl::CliRestartOrRetrySession));
    }

    void StlConnectionImpl::InitServerRows()
    {
        using S = Utils::FsmSpecState;
        auto act = [this](auto fn) { return [this, fn](const auto& ev) { (this->*fn)(ev); }; };
        m_fsm.Add<EvConnectPackCmd>(St::stInitialSrv, St::stConnected, act(&StlConnectionImpl::SrvConnected));
        m_fsm.Add<EvDiscPackCmd>(St::stConnected, St::stInitialSrv, act(&StlConnectionImpl::DiscByRemote));
        m_fsm.Add<EvDiscUserCmd>(St::stConnected, St::stWaitDisc,
                                 act(static_cast<void (StlConnectionImpl::*)(const EvBase&)>(&StlConnectionImpl::BeginDiscFlow)));
        m_fsm.Add<EvPing>(St::stConnected, S::_SameState_, act(&StlConnectionImpl::SrvSendPong_UpdateTimeout));
        m_fsm.Add<EvRxData>(St::stConnected, S::_SameState_, act(&StlConnectionImpl::ProcessRxData));
        m_fsm.Add<EvDisconected>(St::stWaitDisc, St::stInitialSrv, act(&StlConnectionImpl::CorrectCloseSession));
        m_fsm.Add<EvErr>(S::_AnyState_, St::stInitialSrv, act(&StlConnectionImpl::CloseSession));
    }

    // ---- owner operations ---------------------------------------------------------------------------

    void StlConnectionImpl::Connect()
    {
        DoEvent(EvConnectCmd());
    }

    void StlConnectionImpl::Disconnect()
    {
        DoEvent(EvDiscUserCmd());
    }

    void StlConnectionImpl::Send(const Utils::ByteArray& data)
    {
        if (!IsConnected())
        {
            m_log.Add(*BvLogV2::g_warning, "User try Send data in state {}. Ignore.", StateName(GetState()));
            return;
        }
        if (PeerWatchOver())
        {
            // The watch's timer is due and ends the session next; nothing goes into it meanwhile.
            if (!m_currSession->m_dropLogged)
                m_log.Add(*BvLogV2::g_warning, "User SendData after the peer's ping watch ran out. Dropped.");
            m_currSession->m_dropLogged = true;
            return;
        }
        m_log.Add(m_tagFsmEv, "User SendData size {}", data.Size());
        SendCmd(StlCmd::cmdData, data);
    }

    bool StlConnectionImpl::IsConnected() const
    {
        return GetState() == St::stConnected;
    }

    Utils::ByteArray StlConnectionImpl::GetRawPacketToSend(const Utils::ByteArray& data)
    {
        return BuildPacket(StlCmd::cmdData, data, false);
    }

    // ---- transport events ---------------------------------------------------------------------------

    void StlConnectionImpl::OnConnected()
    {
        m_log.Add(m_tagFsmEv, "Transport connected.");
        AsyncFsmEvent(boost::shared_ptr<EvBase>(new EvConnectCmd()));
    }

    void StlConnectionImpl::OnError(const std::wstring& text)
    {
        m_log.Add(m_tagFsmEv, L"Transport OnError with cause {}", text);
        AsyncFsmEvent(boost::shared_ptr<EvBase>(new EvErr(DiscCause::dcTranspErr)));
    }

    // ---- feeding events -----------------------------------------------------------------------------

    void StlConnectionImpl::AsyncFsmEvent(const boost::shared_ptr<EvBase>& ev)
    {
        PutMsg(this, &StlConnectionImpl::OnAsyncFsmEvent, ev);
    }

    void StlConnectionImpl::OnAsyncFsmEvent(boost::shared_ptr<EvBase> ev)
    {
        DoEvent(*ev);
    }

    void StlConnectionImpl::DoEvent(const EvBase& ev)
    {
        if (m_log.Active(m_tagFsmEv.Level()))
            m_log.Add(m_tagFsmEv, L"{} in state {}", ev.ToLogString(), StateName(GetState()));
        m_fsm.DoEvent(ev);
    }

    void StlConnectionImpl::ErrAtOnce(DiscCause cause)
    {
        DoEvent(EvErr(cause));
    }

    void StlConnectionImpl::FsmNoEvent(const EvBase& ev)
    {
        if (m_log.Active(m_tagFsmWarning.Level()))
            m_log.Add(m_tagFsmWarning, L"No transition for {} in state {}", ev.ToLogString(), StateName(GetState()));
    }

    void StlConnectionImpl::FsmChangeState(St::EnumType oldState, St::EnumType newState)
    {
        m_fragTimer->Stop();
        m_log.Add(m_tagState, "Change state: {}->{}", StateName(oldState), StateName(newState));
    }

    // ---- actions ------------------------------------------------------------------------------------

    void StlConnectionImpl::StartCliSession(const EvBase&)
    {
        if (m_currSession)
            ESS_HALT("!m_currSession");
        ++m_stats.m_sessions;
        CreateSession(IdGen::GenSessionId());
        m_log.Add(*BvLogV2::g_info, "Start new session with id={}", m_currSession->m_id);
        // Bytes buffered before the session belong to none; a header among them that announces
        // more data than ever comes must not swallow the reply to this cmdConnect.
        m_env->m_parser.Reset();
        m_currSession->m_connectsDue = 1;
        if (m_stalePeerSession)
        {
            m_stalePeerSession = false;
            m_currSession->m_connectsDue = 2;
            m_log.Add(m_tagFsmEv, "The peer may hold a stale session: cmdConnect goes twice at once");
        }
        SendConnect();
    }

    void StlConnectionImpl::CliConnected(const EvBase&)
    {
        CliStartPing();
        AsyncNotifyConnected();
    }

    void StlConnectionImpl::SrvConnected(const EvBase&)
    {
        SendCmd(StlCmd::cmdConnected);
        SrvStartWatchPingRx();
        AsyncNotifyConnected();
    }

    void StlConnectionImpl::SrvSendPong_UpdateTimeout(const EvBase&)
    {
        SendCmd(StlCmd::cmdPong);
        SrvStartWatchPingRx();
    }

    void StlConnectionImpl::BeginDiscFlow(const EvBase&)
    {
        BeginDiscFlow();
    }

    void StlConnectionImpl::DiscByRemote(const EvBase&)
    {
        SendCmd(StlCmd::cmdDisconnected);
        CloseSessionImpl(DiscCause::dcDiscRemote);
    }

    void StlConnectionImpl::CorrectCloseSession(const EvBase&)
    {
        if (GetState() == St::stWaitDisc)
            CloseSessionImpl(DiscCause::dcDiscByUser);
    }

    void StlConnectionImpl::ProcessRxData(const EvRxData& ev)
    {
        if (m_currSession && m_currSession->m_connectedPending)
        {
            m_currSession->m_heldData.push_back(ev.m_data);
            return;
        }
        m_owner.ReceiveData(ev.m_data, m_srcId);
    }

    void StlConnectionImpl::CloseSession(const EvErr& ev)
    {
        CloseSessionImpl(ev.m_cause);
    }

    void StlConnectionImpl::CliRestartOrRetrySession(const EvErr& ev)
    {
        ESS_ASSERT(IsClientMode());
        const DiscCause cause = ev.m_cause;
        if (cause == DiscCause::dcTranspErr)
            AsyncFsmEvent(boost::shared_ptr<EvBase>(new EvWaitTranspCmd()));
        else
            AsyncFsmEvent(boost::shared_ptr<EvBase>(new EvConnectCmd()));

        if (cause == DiscCause::dcRspTimeout && GetState() == St::stWaitConnected)
        {
            m_log.Add(m_tagFsmEv, "Connection timeout. Try connect again.");
            // Whatever is buffered cannot complete the reply to the earlier cmdConnect any more.
            m_env->m_parser.Reset();
            m_currSession->m_connectsDue = std::max(m_currSession->m_connectsDue, 1);
            SendConnect();
            return;
        }
        m_log.Add(m_tagFsmEv, "Restart new session. Try connect again.");
        CloseSessionImpl(cause);
        m_fsm.SetState(St::stInitialCli);
    }

    // ---- session helpers ----------------------------------------------------------------------------

    void StlConnectionImpl::BeginDiscFlow()
    {
        m_log.Add(m_tagFsmEv, "Begin Disc flow");
        SendCmd(StlCmd::cmdDisc);
    }

    void StlConnectionImpl::CliStartPing()
    {
        m_log.Add(m_tagFsmEv, "Start ping {}ms", m_param.pingIntervalMs);
        m_env->m_pingTimer->Start([this]() { SendPing(); }, TimerMs(m_param.pingIntervalMs), true);
    }

    // A ping goes only while the transport has room for it: one more write waiting at a host that
    // takes none would only bring the link nearer to its limit. A withheld ping goes the moment
    // the transport has room again (OnRoomForOwnPacket), not a period later. A ping that went is
    // still answered in time or ends the session; if none has gone when the server's watch runs
    // out, the session ends here too (PeerWatchMs).
    void StlConnectionImpl::SendPing()
    {
        if (PeerWatchOver())
            return PeerWatchRanOut();
        if (m_transport.RoomForOwnPacket())
        {
            SendCmd(StlCmd::cmdPing);
            return OwnPacketWritten();
        }
        m_log.Add(m_tagFsmWarning, "Ping withheld: the transport has no room for it");
        WatchWithheldPing();
    }

    // A connect attempt waits the same way, copy by copy: it goes once there is room, and its
    // reply time-out runs meanwhile (the attempt after it looks for room again).
    void StlConnectionImpl::SendConnect()
    {
        while (m_currSession->m_connectsDue > 0)
        {
            if (!m_transport.RoomForOwnPacket())
            {
                m_log.Add(m_tagFsmWarning, "Connect withheld: the transport has no room for it");
                return StartReplyTimer(StlCmd::cmdConnect);
            }
            --m_currSession->m_connectsDue;
            SendCmd(StlCmd::cmdConnect);
            OwnPacketWritten();
        }
    }

    // The transport may have room again: a ping or connect copies that waited for it go now.
    // Called for every write the host finishes, so it looks at two fields first.
    void StlConnectionImpl::OnRoomForOwnPacket()
    {
        if (!m_currSession || !OwnPacketWaits() || !m_transport.RoomForOwnPacket())
            return;
        if (GetState() == St::stWaitConnected)
        {
            m_log.Add(m_tagFsmEv, "The transport has room again: the connect attempt goes");
            return SendConnect();
        }
        m_log.Add(m_tagFsmEv, "The transport has room again: the withheld ping goes");
        SendPing();
    }

    bool StlConnectionImpl::OwnPacketWaits() const
    {
        const St::EnumType state = GetState();
        if (state == St::stWaitConnected)
            return m_currSession->m_connectsDue > 0;
        return state == St::stConnected && m_currSession->m_pingWithheld;
    }

    // The server ends its session, and says nothing, once no ping has reached it for its watch
    // (respTimeout + pingIntervalMs) since the last ping, or the cmdConnect, it took. A withheld
    // ping does not restart that watch, so from the first withheld ping on the client counts the
    // same watch from the moment its last ping (before the first ping: its last cmdConnect) was
    // written to the transport, and when it runs out with no ping written since, it ends the
    // session as the server has (dcPingWithheld): nothing more goes into it, the owner hears the
    // end as any other, and the next session starts once its cmdConnect finds room. While pings
    // go, this rule never ends a session: a ping that goes unanswered ends it sooner.
    //
    // The moment: the server counts from the ping's receipt, never earlier than its write here, so
    // the exact watch would already end no later than the server. But this timer may fire late on
    // a busy thread (and data sent meanwhile would go into a dead session), and the two clocks
    // drift a little; so the client counts a margin shorter, 1 s of the 20 s, far more than either.
    // The margin ends a session that could have lived only when room comes back within its last
    // second: a withheld ping goes the moment there is room (OnRoomForOwnPacket).
    // Before the first ping the watch counts from the session's last cmdConnect, not its first: a
    // first attempt the server dropped (it was still in an older session) would otherwise end a
    // healthy session before its first ping. The server's watch then starts earlier only when it
    // took an earlier attempt and its reply reached the client after the reply time-out, and by
    // less than that time-out.
    std::int64_t StlConnectionImpl::PeerWatchMs() const
    {
        const std::uint64_t watch = static_cast<std::uint64_t>(m_param.respTimeout) + m_param.pingIntervalMs;
        return static_cast<std::int64_t>(watch - PeerWatchMargin(watch));
    }

    bool StlConnectionImpl::PeerWatchOver() const
    {
        return m_currSession && m_currSession->m_pingWithheld &&
               Platform::GetSteadyTickMs() - m_currSession->m_ownTxMs >= PeerWatchMs();
    }

    void StlConnectionImpl::OwnPacketWritten()
    {
        m_currSession->m_ownTxMs = Platform::GetSteadyTickMs();
        m_currSession->m_pingWithheld = false;
        m_env->m_peerWatchTimer->Stop();
    }

    void StlConnectionImpl::WatchWithheldPing()
    {
        if (m_currSession->m_pingWithheld)
            return;  // the watch runs from the first withheld ping
        m_currSession->m_pingWithheld = true;
        const std::int64_t left = m_currSession->m_ownTxMs + PeerWatchMs() - Platform::GetSteadyTickMs();
        if (left <= 0)
            return PeerWatchRanOut();
        m_env->m_peerWatchTimer->Start([this]() { PeerWatchRanOut(); }, static_cast<int>(left), false);
    }

    void StlConnectionImpl::PeerWatchRanOut()
    {
        m_log.Add(m_tagFsmWarning, "No ping went for {}ms: the peer's ping watch ran out", PeerWatchMs());
        ErrAtOnce(DiscCause::dcPingWithheld);
    }

    void StlConnectionImpl::SrvStartWatchPingRx()
    {
        const std::uint64_t watch = static_cast<std::uint64_t>(m_param.respTimeout) + m_param.pingIntervalMs;
        m_env->m_pingTimer->Start([this]() { OnPingWatchTimeout(); }, TimerMs(watch), false);
    }

    void StlConnectionImpl::OnPingWatchTimeout()
    {
        m_log.Add(m_tagFsmWarning, "RxPing timeout");
        ErrAtOnce(DiscCause::dcRspTimeout);
    }

    void StlConnectionImpl::AsyncNotifyConnected()
    {
        m_currSession->m_connectedPending = true;
        PutMsg(this, &StlConnectionImpl::NotifyConnected, m_currSession->m_serial);
    }

    void StlConnectionImpl::NotifyConnected(std::uint64_t serial)
    {
        // The session may have ended, or been followed by another, since this was posted.
        if (!m_currSession || m_currSession->m_serial != serial)
        {
            m_log.Add(m_tagFsmWarning, "Session ended before its Connected notification; not reported");
            return;
        }
        m_log.Add(*BvLogV2::g_info, "Session Connected");
        m_currSession->m_connectedPending = false;
        std::vector<Utils::ByteArray> held;
        held.swap(m_currSession->m_heldData);
        m_owner.Connected(m_srcId);
        // The data that came with or behind the reply, in order, while the session lasts.
        for (const Utils::ByteArray& data : held)
        {
            if (!m_currSession || m_currSession->m_serial != serial)
                return;
            m_owner.ReceiveData(data, m_srcId);
        }
    }

    void StlConnectionImpl::CloseSessionImpl(DiscCause cause)
    {
        m_log.Add(*BvLogV2::g_info, "Close session: {}", cause.ToString());
        m_env->StopTimers();
        m_env->m_parser.Reset();
        m_currSession.reset();
        m_owner.Disconnected(cause, m_srcId);
    }

    void StlConnectionImpl::CreateSession(std::uint32_t id)
    {
        m_currSession = std::make_unique<Session>();
        m_currSession->m_id = id;
        m_currSession->m_serial = ++m_sessionSerial;
    }

    // ---- sending ------------------------------------------------------------------------------------

    void StlConnectionImpl::SendCmd(StlCmd::EnumType cmd, const Utils::ByteArray& data)
    {
        SegSend2Transport(BuildPacket(cmd, data, true));
        StartReplyTimer(cmd);
    }

    void StlConnectionImpl::StartReplyTimer(StlCmd::EnumType cmd)
    {
        StlCmd::EnumType reply;
        if (!m_env->ReplyOf(static_cast<std::uint16_t>(cmd), reply))
            return;
        m_env->ReplyTimer(static_cast<std::uint16_t>(reply))
            ->Start([this]() { OnReplyTimeout(); }, TimerMs(m_param.respTimeout), false);
    }

    Utils::ByteArray StlConnectionImpl::BuildPacket(StlCmd::EnumType cmd, const Utils::ByteArray& data, bool trace)
    {
        if (!m_currSession)
            ESS_HALT("m_currSession");
        const std::uint16_t num = m_currSession->m_txNum++;
        if (trace && m_log.Active(m_tagPacket.Level()))
            m_log.Add(m_tagPacket, "Tx: {}", StlPacket::ToLogString(cmd, m_currSession->m_id, num, data.Size()));
        const std::size_t size = StlPacket::c_headerSize + data.Size();
        return m_env->BuffersFor(size).Make(size, [&](Utils::ByteArray& out) {
            StlPacketSerializer::Serialize(out, m_srcId.Value(), m_currSession->m_id, num, static_cast<std::uint16_t>(cmd),
                                           data);
        });
    }

    void StlConnectionImpl::SegSend2Transport(const Utils::ByteArray& packet)
    {
        m_stats.m_send.Add(StlStats::Sample(packet.Size()));
        const std::size_t piece = m_param.maxPacketSize;
        if (packet.Size() <= piece)
        {
            m_transport.Send(packet);
            return;
        }
        // The pieces are views of the packet: nothing is copied, and the packet lives as long as
        // one of its pieces does.
        for (std::size_t off = 0; off < packet.Size(); off += piece)
            m_transport.Send(packet.Slice(off, std::min(piece, packet.Size() - off)));
    }

    void StlConnectionImpl::OnReplyTimeout()
    {
        ErrAtOnce(DiscCause::dcRspTimeout);
    }
}
