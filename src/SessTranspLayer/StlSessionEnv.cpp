#include "SessTranspLayer/StlSessionEnv.h"

#include "iCore/MsgTimerEx.h"

namespace SessTranspLayer
{
    SessionEnv::SessionEnv(iCore::MsgThread& thread, std::uint32_t respTimeout, std::size_t maxDataSize)
        : m_respTimeout(respTimeout), m_pingTimer(std::make_unique<iCore::MsgTimerEx>(thread)), m_parser(maxDataSize)
    {
        const std::pair<StlCmd::EnumType, StlCmd::EnumType> pairs[] = {
            {StlCmd::cmdConnect, StlCmd::cmdConnected},
            {StlCmd::cmdPing, StlCmd::cmdPong},
            {StlCmd::cmdDisc, StlCmd::cmdDisconnected},
        };
        for (const auto& p : pairs)
        {
            m_rspCmdMap[p.first] = p.second;
            m_rspTimers[p.second] = std::make_unique<iCore::MsgTimerEx>(thread);
        }
    }

    SessionEnv::~SessionEnv() = default;

    bool SessionEnv::ReplyOf(std::uint16_t request, StlCmd::EnumType& reply) const
    {
        for (const auto& p : m_rspCmdMap)
        {
            if (static_cast<std::uint16_t>(p.first) != request)
                continue;
            reply = p.second;
            return true;
        }
        return false;
    }

    iCore::MsgTimerEx* SessionEnv::ReplyTimer(std::uint16_t reply) const
    {
        for (const auto& p : m_rspTimers)
        {
            if (static_cast<std::uint16_t>(p.first) == reply)
                return p.second.get();
        }
        return nullptr;
    }

    void SessionEnv::StopTimers()
    {
        m_pingTimer->Stop();
        for (const auto& p : m_rspTimers)
            p.second->Stop();
    }
}
