// The receive path of the session engine: every chunk the transport delivers is counted, parsed,
// guarded against packets that never complete, and each packet is verified against the session
// before it becomes an event of the state machine.
#include "SessTranspLayer/StlConnectionImpl.h"

#include "Platform/PlatformTime.h"

#include "SessTranspLayer/IStl2Owner.h"
#include "SessTranspLayer/StlPacket.h"
#include "SessTranspLayer/StlPacketSerializer.h"
#include "SessTranspLayer/StlSessionEnv.h"
#include "iCore/MsgTimerEx.h"

namespace SessTranspLayer
{
    void StlConnectionImpl::OnDataReceived(const Utils::ByteArray& data)
    {
        m_stats.m_recv.Add(StlStats::Sample(data.Size()));
        ParseResult result = m_env->m_parser.ProcessData(data);
        // Every packet the chunk completes is handled now; none waits for the next chunk.
        for (;;)
        {
            if (GetState() == St::stConnected && result.m_dropped > 0)
            {
                BeginDiscFlow();
                ErrAtOnce(DiscCause::dcBadPacket);
                return;
            }
            if (!result.m_packet)
                break;
            ProcessPacket(*result.m_packet);
            if (m_env->m_parser.Pending() == 0)
                break;
            result = m_env->m_parser.ParseNext();
        }
        UpdateFragmentationTimer();
    }

    std::int32_t StlConnectionImpl::FragmentationTimeoutMs() const
    {
        if (m_param.useFragmentationTimeout)
            return m_param.fragmentationTimeoutMs;
        // Without the time-out a server that waits for a session still must not wait for good on a
        // packet that never completes (a client recovers through its handshake retry): it drops
        // one after the response time-out.
        if (!IsClientMode() && GetState() != St::stConnected)
            return static_cast<std::int32_t>(m_param.respTimeout);  // within the timers' range: checked
        return -1;
    }

    void StlConnectionImpl::UpdateFragmentationTimer()
    {
        // The time-out counts from the last chunk that left a packet incomplete. A stream of
        // pieces only moves that mark: the running timer checks it when it expires (and waits for
        // the rest) or finds nothing pending and lapses, so a packet cut into many pieces costs no
        // timer per piece.
        if (FragmentationTimeoutMs() < 0 || m_env->m_parser.Pending() == 0)
            return;
        m_lastIncompleteMs = Platform::GetSteadyTickMs();
        if (!m_fragTimer->IsActive())
            StartFragmentationTimer(FragmentationTimeoutMs());
    }

    void StlConnectionImpl::StartFragmentationTimer(std::int32_t ms)
    {
        m_fragTimer->Start([this]() { OnFragmentationTimer(); }, ms, false);
    }

    void StlConnectionImpl::OnFragmentationTimer()
    {
        const std::int32_t ms = FragmentationTimeoutMs();
        if (ms < 0 || m_env->m_parser.Pending() == 0)
            return;
        const std::int64_t waited = Platform::GetSteadyTickMs() - m_lastIncompleteMs;
        if (waited >= 0 && waited < ms)
            return StartFragmentationTimer(ms - static_cast<std::int32_t>(waited));
        FragmentationTimeout(ms);
    }

    void StlConnectionImpl::FragmentationTimeout(std::int32_t ms)
    {
        if (GetState() == St::stConnected)
        {
            BeginDiscFlow();
            ErrAtOnce(DiscCause::dcPacketRecvTimeout);
            return;
        }
        // Outside a connected session an incomplete packet ends nothing, but it must not hold the
        // parser for good: a header announcing more data than ever comes would swallow every
        // packet behind it.
        m_log.Add(m_tagFsmWarning, "Incomplete packet dropped after {}ms in state {}: {} bytes", ms,
                  StateName(GetState()), m_env->m_parser.Pending());
        m_env->m_parser.Reset();
    }

    void StlConnectionImpl::ProcessPacket(const StlPacket& p)
    {
        if (m_log.Active(m_tagPacket.Level()))
            m_log.Add(m_tagPacket, "Rx: {}", p.ToLogString());
        if (!VerifyPacket(p))
            return;
        ++m_currSession->m_rxNum;
        if (iCore::MsgTimerEx* timer = m_env->ReplyTimer(p.m_cmd))
            timer->Stop();
        Packet2Event(p);
    }

    bool StlConnectionImpl::VerifyPacket(const StlPacket& p)
    {
        const St::EnumType state = GetState();
        if (state == St::stWaitConnected)
        {
            if (p.m_cmd == StlCmd::cmdConnected)
                return CliPrcInitialPacket(p);
            m_log.Add(m_tagFsmWarning, "Wrong type of initial packet {}", StlCmdName(p.m_cmd));
            return false;
        }
        if (state == St::stInitialSrv)
        {
            if (p.m_cmd != StlCmd::cmdConnect)
                return false;
            CreateCurrSession();
            return SrvPrcInitialPacket(p);
        }
        if (!m_currSession)
        {
            m_log.Add(*BvLogV2::g_warning, "Unexpected packet without curr session. Packet ignored. Rx: {} State: {}",
                      p.ToLogString(), StateName(state));
            return false;
        }
        if (p.m_sessionId != m_currSession->m_id)
        {
            m_log.Add(m_tagFsmErr, "Unexpected session id {}", p.m_sessionId);
            if (p.m_cmd == StlCmd::cmdConnect && !IsClientMode())
                ErrAtOnce(DiscCause::dcWrongHeader);
            return false;
        }
        if (p.m_srcId != m_currSession->m_dstSrcId)
        {
            m_log.Add(m_tagFsmErr, "Unexpected source id {}", p.m_srcId);
            ErrAtOnce(DiscCause::dcWrongHeader);
            return false;
        }
        if (p.m_num != m_currSession->m_rxNum)
        {
            m_log.Add(m_tagFsmErr, "Wrong packet num {}", p.m_num);
            ErrAtOnce(DiscCause::dcWrongHeader);
            return false;
        }
        return true;
    }

    bool StlConnectionImpl::CliPrcInitialPacket(const StlPacket& p)
    {
        if (p.m_num != 0 || p.m_sessionId == 0 || p.m_srcId == 0)
        {
            ErrAtOnce(DiscCause::dcWrongHeader);
            return false;
        }
        m_log.Add(m_tagFsmEv, "Setup session: {} with dst {}", p.m_sessionId, p.m_srcId);
        m_currSession->m_id = p.m_sessionId;
        m_currSession->m_dstSrcId = p.m_srcId;
        return true;
    }

    bool StlConnectionImpl::SrvPrcInitialPacket(const StlPacket& p)
    {
        if (p.m_srcId == 0)
        {
            ErrAtOnce(DiscCause::dcWrongHeader);
            return false;
        }
        m_log.Add(m_tagFsmEv, "Setup session: {} with dst {}", p.m_sessionId, p.m_srcId);
        m_currSession->m_id = p.m_sessionId;
        m_currSession->m_dstSrcId = p.m_srcId;
        m_currSession->m_rxNum = p.m_num;
        return true;
    }

    void StlConnectionImpl::CreateCurrSession()
    {
        ++m_stats.m_sessions;
        CreateSession(0);
    }

    void StlConnectionImpl::Packet2Event(const StlPacket& p)
    {
        switch (p.m_cmd)
        {
        case StlCmd::cmdConnect: DoEvent(EvConnectPackCmd()); break;
        case StlCmd::cmdConnected: DoEvent(EvConnected()); break;
        case StlCmd::cmdDisc: DoEvent(EvDiscPackCmd()); break;
        case StlCmd::cmdDisconnected: DoEvent(EvDisconected()); break;
        case StlCmd::cmdPing: DoEvent(EvPing()); break;
        case StlCmd::cmdPong: DoEvent(EvPong()); break;
        case StlCmd::cmdData: DoEvent(EvRxData(p.m_data)); break;
        default: break;  // counted, no event
        }
    }
}
