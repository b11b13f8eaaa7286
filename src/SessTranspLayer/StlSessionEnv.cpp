#include "SessTranspLayer/StlSessionEnv.h"

#include <algorithm>

#include "iCore/MsgTimerEx.h"

namespace SessTranspLayer
{
    namespace
    {
        // Packet buffers an engine keeps for reuse (enough for the packets a transport usually
        // holds at once), and the largest of their capacities (at most 512 KB kept). Packets
        // above 8 KB use a few larger buffers (at most 256 KB kept), reused once no one holds
        // them; still larger ones, whose allocation costs little beside their CRC and copy, get
        // buffers of their own.
        const std::size_t c_reusedBuffers = 64;
        const std::size_t c_reusedCapacityCap = 8 * 1024;
        const std::size_t c_largeBuffers = 4;
        const std::size_t c_largeCapacity = 64 * 1024;
    }

    SessionEnv::SessionEnv(iCore::MsgThread& thread, std::uint32_t respTimeout, std::size_t maxDataSize,
                           std::size_t maxPacketSize)
        : m_respTimeout(respTimeout), m_pingTimer(std::make_unique<iCore::MsgTimerEx>(thread)),
          m_peerWatchTimer(std::make_unique<iCore::MsgTimerEx>(thread)), m_parser(maxDataSize),
          m_buffers(c_reusedBuffers, std::min(maxPacketSize, c_reusedCapacityCap)),
          m_largeBuffers(c_largeBuffers, c_largeCapacity)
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
        m_peerWatchTimer->Stop();
        for (const auto& timer : m_rspTimers)
        {
            if (timer)
                timer->Stop();
        }
    }
}
