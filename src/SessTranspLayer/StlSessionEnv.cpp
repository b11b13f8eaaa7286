#include "SessTranspLayer/StlSessionEnv.h"

#include "iCore/MsgTimerEx.h"

namespace SessTranspLayer
{
    SessionEnv::SessionEnv(iCore::MsgThread& thread, std::uint32_t respTimeout, std::size_t maxDataSize)
        : m_respTimeout(respTimeout), m_pingTimer(std::make_unique<iCore::MsgTimerEx>(thread)), m_parser(maxDataSize)
    {
        for (StlCmd::EnumType reply : {StlCmd::cmdConnected, StlCmd::cmdPong, StlCmd::cmdDisconnected})
            m_rspTimers[reply] = std::make_unique<iCore::MsgTimerEx>(thread);
    }

    SessionEnv::~SessionEnv() = default;

    bool SessionEnv::ReplyOf(std::uint16_t request, StlCmd::EnumType& reply)
    {
        switch (request)
        {
        case StlCmd::cmdConnect: reply = StlCmd::cmdConnected; return true;
        case StlCmd::cmdPing: reply = StlCmd::cmdPong; return true;
        case StlCmd::cmdDisc: reply = StlCmd::cmdDisconnected; return true;
        default: return false;
        }
    }

    iCore::MsgTimerEx* SessionEnv::ReplyTimer(std::uint16_t reply) const
    {
        return reply < StlCmd::nonInitialize ? m_rspTimers[reply].get() : nullptr;
    }

    void SessionEnv::StopTimers()
    {
        m_pingTimer->Stop();
        for (const auto& timer : m_rspTimers)
        {
            if (timer)
                timer->Stop();
        }
    }
}
