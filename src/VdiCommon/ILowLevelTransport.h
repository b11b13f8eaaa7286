#pragma once
// The packet carrier under the session transport layer: whole packets of a bounded size in both
// directions, and whether the far end is reachable.
//
// Ownership: the owner holds the transport through the std::unique_ptr its factory returns and
// destroys it on its own message thread; the transport keeps only a reference to the events
// receiver, which outlives it.
// Threads: creation, Start, SendPacket, destruction, every event and every send result happen on
// the owner's message thread. Events and results always arrive by posted messages: never from
// inside a call of the owner, never on a host thread.

#include <cstddef>
#include <memory>

#include <boost/function.hpp>

#include "BvMeta/SmartEnum.h"
#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"

namespace BvLogV2 { class Log; }
namespace iCore { class MsgThread; }

namespace VdiCommon
{
    // The result of one send.
    //  Failed          not delivered and never will be; the carrier is unusable for it
    //  Ok              the host confirmed the write
    //  TryLater        the carrier cannot take the packet now (never reported by the VMware driver)
    //  RemoteNotReady  the host cancelled the write: the far end did not take it
    BV_SMART_ENUM(SendDataRes, (Failed, 0), (Ok, 1), (TryLater, 2), (RemoteNotReady, 3));

    // Receives the result of one send, at most once, from a message of its own.
    using SendResFn = boost::function<void (const SendDataRes&)>;

    class ILowLevelTransport : Utils::IBasicInterface
    {
    public:
        // Hands one packet to the carrier and returns at once. The packet is neither null nor
        // empty and fits the maximum packet size last reported; the callback is set.
        virtual void SendPacket(const Utils::ByteArray& data, const SendResFn& callback) = 0;
        // Called once, right after creation: a connection that already exists is reported now.
        virtual void Start() = 0;
    };

    class ILowLevelTransportEvents : Utils::IBasicInterface
    {
    public:
        // true with the maximum packet size: the carrier is usable; false with 0: it is gone
        // (results of earlier sends may still come). The two alternate as the host reports.
        virtual void OnConnected(bool connected, std::size_t maxPacketSize) = 0;
        // One packet as the far end wrote it (a piece of it when it was longer than the carrier's
        // maximum packet size); never empty.
        virtual void OnDataRecv(const Utils::ByteArray& data) = 0;
    };

    // What a transport's create function is given.
    struct LlEnvToCreate
    {
        iCore::MsgThread& m_thread;  // the owner's message thread
        BvLogV2::Log& m_log;         // the parent of the transport's log
        ILowLevelTransportEvents& m_events;
    };

    using LlCreateFn = boost::function<std::unique_ptr<ILowLevelTransport> (const LlEnvToCreate&)>;
}
