#pragma once
// The agent-side packet transport: the remote (agent) end of the virtual channel, serving the
// low-level transport contract over a channel handle that the host program of the remote side
// opens, reads and writes. That program supplies no channel events, so the transport runs a small
// poller on a message thread of its own ("VdiSrvMsgThread"): every 50 ms it tries to open the
// channel while none is open, and reads it once while one is.
//
// Ownership: the caller owns the transport (ILowLevelTransport) and destroys it on env.m_thread;
// the transport owns the poller's thread and, through it, the channel handle.
// Threads: everything the owner sees (creation, Start, SendPacket, destruction, every event and
// every send result) happens on env.m_thread. The two callbacks, GetBuffLen, Read, Write and the
// handle's destruction all run on the poller's thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include "Utils/ByteArray.h"
#include "VdiCommon/ILowLevelTransport.h"

namespace BvLogV2 { class Log; }
namespace iCore { class MsgThread; }

namespace VdiCommon
{
    // An open channel of the remote side's host program; destroying it closes the channel.
    class IChannelHandle
    {
    public:
        // What one read found.
        //  code 0: data (possibly empty); 1: the channel was closed; any other value: nothing.
        struct ReadResult
        {
            static constexpr std::int32_t c_data = 0;
            static constexpr std::int32_t c_closed = 1;

            std::int32_t code;
            Utils::ByteArray data;
        };

        virtual ~IChannelHandle() = default;
        // The largest packet the channel carries; above 0.
        virtual std::size_t GetBuffLen() = 0;
        virtual ReadResult Read() = 0;
        // Writes one packet.
        virtual SendDataRes Write(const Utils::ByteArray& data) = 0;
    };

    // Opens the channel with the poller's log; null when it cannot be opened now.
    using CreateChannelFn = boost::function<std::unique_ptr<IChannelHandle> (BvLogV2::Log&)>;

    // What the host program tells of the VDI environment; only its presence matters here.
    struct VdiInfo
    {
        std::wstring m_name;
    };

    using GetVdiInfoFn = boost::function<boost::optional<VdiInfo> ()>;

    // The transport's parameters, given by the remote side's host program.
    struct VdiServerEnv
    {
        iCore::MsgThread& m_thread;  // the owner's thread: the transport is made and used there
        BvLogV2::Log& m_log;         // parent of the transport's log
        ILowLevelTransportEvents& m_events;
        GetVdiInfoFn m_getVdiInfoCallback;       // asked once, at creation
        CreateChannelFn m_createHandleCallback;  // called on the poller's thread

        // Fatal "m_getVdiInfoCallback" or "m_createHandleCallback" when one is not set.
        void AssertEmpty() const;
    };

    // Called on env.m_thread. Null, silently, when the VDI-info callback yields nothing; null,
    // with the error "Failed to init CitrixBvVirtualChannelLLTransport: <what>" on env.m_log,
    // when building the transport throws.
    //
    // Beside the common contract: connections are reported as OnConnected(true, GetBuffLen())
    // and OnConnected(false, 0); empty reads produce no event; a send result comes from a message
    // of its own also before Start (Failed) and while no channel is open or for an empty packet
    // (Failed); results come in the order the poller handled the sends. While 64 received
    // packets, or 4 MB of them, wait for the owner's thread to handle them, the poller does not
    // read: the data stays in the channel until the owner has caught up.
    std::unique_ptr<ILowLevelTransport> CreateLowLevelTransport(const VdiServerEnv& env);
}
