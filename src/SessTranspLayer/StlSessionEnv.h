#pragma once
// One session's identifiers and the environment a session engine keeps across sessions: the
// response time-out, the ping timer (the client's periodic ping or the server's ping watch), the
// client's reckoning of the server's ping watch while its pings are withheld, one reply timer per
// reply command, the receive parser and the buffers of the packets sent. Owned by
// the engine, used on its thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "SessTranspLayer/StlCmd.h"
#include "SessTranspLayer/StlPacketSerializer.h"
#include "Utils/ByteArray.h"
#include "Utils/ByteArrayPool.h"

namespace iCore
{
    class MsgThread;
    class MsgTimerEx;
}

namespace SessTranspLayer
{
    struct Session
    {
        std::uint32_t m_id = 0;         // the session id
        std::uint16_t m_txNum = 0;      // number of the next packet to send
        std::uint16_t m_rxNum = 0;      // number the next received packet must carry
        std::uint64_t m_dstSrcId = 0;   // the peer's source id
        std::uint64_t m_serial = 0;     // which session of the engine this is (never reused)
        // Client: steady clock when the last ping, or else the last cmdConnect, was written to the
        // transport, and whether a ping was withheld since (it goes once there is room).
        std::int64_t m_ownTxMs = 0;
        bool m_pingWithheld = false;
        // Client: the cmdConnect copies of the present attempt that have not gone yet (two when the
        // peer may hold a stale session); they go once there is room.
        int m_connectsDue = 0;
        bool m_dropLogged = false;      // client: data dropped after the server's watch, logged once
        // The owner hears Connected (posted) before any data of the session: data received while
        // that notification waits is held here and handed over right after it.
        bool m_connectedPending = false;
        std::vector<Utils::ByteArray> m_heldData;
    };

    class SessionEnv
    {
    public:
        // maxDataSize: the largest data a received packet may announce; maxPacketSize: the
        // transport's piece size, the capacity of the reused packet buffers.
        SessionEnv(iCore::MsgThread& thread, std::uint32_t respTimeout, std::size_t maxDataSize,
                   std::size_t maxPacketSize);
        ~SessionEnv();
        SessionEnv(const SessionEnv&) = delete;
        SessionEnv& operator=(const SessionEnv&) = delete;

        // The reply command that answers a request, or false for a command that expects none.
        static bool ReplyOf(std::uint16_t request, StlCmd::EnumType& reply);
        // The reply timer of a reply command, or null for a command that is no reply.
        iCore::MsgTimerEx* ReplyTimer(std::uint16_t reply) const;
        void StopTimers();
        // The buffers for a packet of 'size' bytes to send.
        Utils::ByteArrayPool& BuffersFor(std::size_t size)
        {
            return size <= m_buffers.Capacity() ? m_buffers : m_largeBuffers;
        }

        const std::uint32_t m_respTimeout;
        std::unique_ptr<iCore::MsgTimerEx> m_pingTimer;
        std::unique_ptr<iCore::MsgTimerEx> m_peerWatchTimer;  // client: the server's watch runs out
        StlPacketSerializer m_parser;
        Utils::ByteArrayPool m_buffers;       // packets up to the piece size (at most 8 KB)
        Utils::ByteArrayPool m_largeBuffers;  // larger packets

    private:
        // Indexed by the reply command: cmdConnected, cmdDisconnected and cmdPong have one.
        std::unique_ptr<iCore::MsgTimerEx> m_rspTimers[StlCmd::nonInitialize];
    };
}
