#pragma once
// The channel driver's transport: the packet carrier of the VMware virtual channel for one owner
// on one message thread. It forwards the owner's calls to the driver and carries what the host's
// callbacks post (connection state, received packets, write results) to the owner's events, on
// its own thread. Made by VMware::Client::CreateLowLevelTransport; the driver must outlive it.
//
// Threads: created, used and destroyed on its message thread. The driver's host callbacks post
// to it under the driver's transport lock; destruction takes that lock first, so a callback never
// posts to a transport that is going, and messages already queued are dropped with it.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "BvLogV2/Log.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "iCore/MsgObject.h"

namespace VMware::Client
{
    class DriverCore;

    class LowLevelTransport : public VdiCommon::ILowLevelTransport, public iCore::MsgObject
    {
    public:
        struct WriteResult
        {
            std::uint32_t m_event;
            void* m_userData;
        };

        LowLevelTransport(DriverCore& driver, iCore::MsgThread& thread, const BvLogV2::Log& parentLog,
                          VdiCommon::ILowLevelTransportEvents& events);
        // Unregisters from the driver first (under its transport lock).
        ~LowLevelTransport() override;

        void SendPacket(const Utils::ByteArray& data, const VdiCommon::SendResFn& callback) override;
        void Start() override;

        // Posted by the driver.
        void OnConnectedImpl(bool connected);
        void OnPacketReceived(const Utils::ByteArray& packet);
        void OnPacketWriteResult(WriteResult result);

        // Posts the result to the callback, to run from a message of its own on this thread.
        void PostResult(const VdiCommon::SendResFn& callback, VdiCommon::SendDataRes result);

        // Bytes of received packets posted and not yet handed to the owner (the driver's bound).
        std::atomic<std::size_t>& QueuedRecvBytes() { return m_queuedRecvBytes; }

        std::uint64_t Id() const { return m_id; }
        const BvLogV2::Log& GetLog() const { return m_log; }

    private:
        DriverCore& m_driver;
        BvLogV2::Log m_log;
        VdiCommon::ILowLevelTransportEvents& m_events;
        const std::uint64_t m_id;
        std::atomic<std::size_t> m_queuedRecvBytes{0};
    };
}
