#pragma once
// The channel driver's transport: the packet carrier of the VMware virtual channel for one owner
// on one message thread. It forwards the owner's calls to the driver and carries what the host's
// callbacks post (connection state, received packets, write results) to the owner's events, on
// its own thread. Made by VMware::Client::CreateLowLevelTransport; the driver must outlive it.
//
// Threads: created, used and destroyed on its message thread. The driver's host callbacks hand
// their reports over under the driver's transport lock; destruction takes that lock first, so a
// callback never reaches a transport that is going, and reports not yet handled are dropped with
// it. Reports wait in an inbox, in arrival order, and one posted message handles all that have
// gathered: a burst of packets and write completions costs one hand-over (and at most one
// wake-up of the thread), not one each.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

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

        // The driver's reports, handed over from any thread under the driver's transport lock;
        // handled on this thread, in the order given, by OnConnectedImpl, OnPacketReceived and
        // OnPacketWriteResult. Raises what posting to a thread that no longer runs raises.
        void HandOverConnected(bool connected);
        void HandOverPacket(const Utils::ByteArray& packet);
        void HandOverWriteResult(WriteResult result);

        void OnConnectedImpl(bool connected);
        void OnPacketReceived(const Utils::ByteArray& packet);
        void OnPacketWriteResult(WriteResult result);

        // Posts the result to the callback, to run from a message of its own on this thread.
        void PostResult(VdiCommon::SendResFn callback, VdiCommon::SendDataRes result);

        // Bytes of received packets posted and not yet handed to the owner (the driver's bound).
        std::atomic<std::size_t>& QueuedRecvBytes() { return m_queuedRecvBytes; }

        std::uint64_t Id() const { return m_id; }
        const BvLogV2::Log& GetLog() const { return m_log; }

    private:
        struct Report
        {
            enum Kind { Connected, Packet, WriteDone } m_kind;
            bool m_connected;
            Utils::ByteArray m_packet;
            WriteResult m_result;
        };

        void HandOver(Report report);
        void DrainInbox();
        void Handle(const Report& report);

        DriverCore& m_driver;
        BvLogV2::Log m_log;
        VdiCommon::ILowLevelTransportEvents& m_events;
        const std::uint64_t m_id;
        std::atomic<std::size_t> m_queuedRecvBytes{0};

        std::mutex m_inboxMutex;        // guards the two below
        std::vector<Report> m_inbox;    // handed over, not yet taken by a drain
        bool m_drainPosted = false;     // a drain message is on its way
        std::vector<Report> m_draining;  // what the running drain works through (this thread)
    };
}
