#pragma once
// Value types of a session transport connection: its parameters, the source id and the causes
// with which a session ends. Plain values; no thread affinity.

#include <cstddef>
#include <cstdint>
#include <string>

#include "BvMeta/SmartEnum.h"

namespace SessTranspLayer
{
    // The parameters a connection is created with; the defaults are those of the plug-in's client.
    struct StlConnectionParam
    {
        enum Role
        {
            RoleServer = 0,
            RoleClient = 1,
        };

        int role = RoleClient;
        std::size_t maxPacketSize = 1600;    // largest piece the transport takes in one Send; >= 1
        // Largest data a received packet may announce; a header announcing more is damage. >= 1.
        std::size_t maxPacketDataSize = std::size_t(1) << 20;
        std::uint32_t respTimeout = 8000;    // ms a reply to cmdConnect, cmdPing or cmdDisc may take
        std::uint32_t pingIntervalMs = 12000;  // the client's ping period
        bool useFragmentationTimeout = true;  // whether a partly received packet must complete in time
        std::int32_t fragmentationTimeoutMs = 1200;

        // Every time, and respTimeout + pingIntervalMs, within the timers' 1 .. 1296000000 ms, and
        // a piece size and a packet data size of at least one byte.
        bool IsValid() const;
    };

    // A connection's own 64-bit source id; never 0 once drawn.
    class SrcId
    {
    public:
        explicit SrcId(std::uint64_t value = 0) : m_value(value) {}

        std::uint64_t Value() const { return m_value; }
        std::string ToString() const { return std::to_string(m_value); }

        bool operator==(const SrcId& other) const { return m_value == other.m_value; }
        bool operator!=(const SrcId& other) const { return m_value != other.m_value; }

    private:
        std::uint64_t m_value;
    };

    // Why a session ended, or why an attempt to open one failed.
    BV_SMART_ENUM_SEQ(DiscCause,
                      dcTranspErr,          // the transport reported an error
                      dcWrongHeader,        // a packet does not fit the session
                      dcBadPacket,          // connected, and the parser dropped bytes
                      dcPacketRecvTimeout,  // connected, and a partly received packet did not complete
                      dcRspTimeout,         // a reply or (server) a ping did not come in time
                      dcDiscRemote,         // the peer sent cmdDisc
                      dcDiscByUser,         // the owner's Disconnect completed
                      dcPingWithheld);      // client: no ping could go for the server's ping watch
}
