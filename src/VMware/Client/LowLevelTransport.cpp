/*
 * Links one owner with the driver. Calls from the owner go straight down to the driver; reports
 * from the driver come up through HandOver into an inbox, and DrainInbox passes them to the
 * owner's events on the message thread. The flag m_drainPosted ties the two together: it is set
 * when a drain is about to be posted and cleared when the drain takes the inbox.
 */
#include "VMware/Client/LowLevelTransport.h"

#include "VMware/Client/DriverCore.h"
#include "VMware/Shared/Constants.h"

namespace VMware::Client
{
    namespace
    {
        // Atomic, so transports created on different message threads still get different ids.
        std::atomic<std::uint64_t> g_nextId{1};
    }

    LowLevelTransport::LowLevelTransport(DriverCore& driver, iCore::MsgThread& thread, const BvLogV2::Log& parentLog,
                                         VdiCommon::ILowLevelTransportEvents& events)
        : iCore::MsgObject(thread), m_driver(driver), m_log(parentLog, "LowLevelTransport"), m_events(events),
          m_id(g_nextId++)
    {
    }

    LowLevelTransport::~LowLevelTransport()
    {
        // Runs while the inbox and its mutex still exist, so a hand-over that is just finishing on
        // another thread does not meet destroyed members.
        m_driver.TransportDestroyed(*this);
    }

    void LowLevelTransport::SendPacket(const Utils::ByteArray& data, const VdiCommon::SendResFn& callback)
    {
        m_driver.SendPacket(*this, data, callback);
    }

    void LowLevelTransport::Start()
    {
        m_driver.StartTransport();
    }

    void LowLevelTransport::HandOverConnected(bool connected)
    {
        // Fields that a kind does not use get neutral values; Handle reads only the field
        // belonging to the kind.
        HandOver(Report{Report::Connected, connected, Utils::ByteArray(), WriteResult{0, nullptr}});
    }

    void LowLevelTransport::HandOverPacket(const Utils::ByteArray& packet)
    {
        HandOver(Report{Report::Packet, false, packet, WriteResult{0, nullptr}});
    }

    void LowLevelTransport::HandOverWriteResult(WriteResult result)
    {
        HandOver(Report{Report::WriteDone, false, Utils::ByteArray(), result});
    }

    // Three packets arriving before the drain runs cost one message: the first sets the flag and
    // posts, the other two are only appended, and the drain handles all three in order.
    void LowLevelTransport::HandOver(Report report)
    {
        {
            std::lock_guard<std::mutex> lock(m_inboxMutex);
            m_inbox.push_back(std::move(report));
            if (m_drainPosted)
                return;  // the drain on its way takes this one along
            m_drainPosted = true;
        }
        // Posted after the mutex is released, so the drain can take it at once.
        try
        {
            PutFunctor([this]() { DrainInbox(); });
        }
        catch (...)
        {
            // No drain is coming, so the flag must fall again, or every later hand-over would wait
            // for one in vain. The report stays in the inbox for the next drain.
            std::lock_guard<std::mutex> lock(m_inboxMutex);
            m_drainPosted = false;
            throw;
        }
    }

    void LowLevelTransport::DrainInbox()
    {
        // The two lists trade places, so both keep their capacity. (What a handler that raised
        // left behind is not handled again.)
        m_draining.clear();
        {
            std::lock_guard<std::mutex> lock(m_inboxMutex);
            // Swap and flag change under one lock: a report arriving afterwards finds the flag
            // down and posts a new drain, so none is stranded. The handlers then run without the
            // lock, and other threads can go on handing over.
            m_draining.swap(m_inbox);
            m_drainPosted = false;
        }
        for (const Report& report : m_draining)
            Handle(report);
        m_draining.clear();
    }

    void LowLevelTransport::Handle(const Report& report)
    {
        // Without a default case, compilers that warn about unhandled enumerators can point here
        // when a kind is added.
        switch (report.m_kind)
        {
        case Report::Connected: return OnConnectedImpl(report.m_connected);
        case Report::Packet: return OnPacketReceived(report.m_packet);
        case Report::WriteDone: return OnPacketWriteResult(report.m_result);
        }
    }

    void LowLevelTransport::OnConnectedImpl(bool connected)
    {
        m_events.OnConnected(connected, connected ? Shared::Constants::c_defaultBufferLength : 0);
    }

    void LowLevelTransport::OnPacketReceived(const Utils::ByteArray& packet)
    {
        // Taken off before the owner is called, so an exception from OnDataRecv cannot leave this
        // packet counted as waiting.
        m_queuedRecvBytes -= packet.Size();
        m_events.OnDataRecv(packet);
    }

    void LowLevelTransport::OnPacketWriteResult(WriteResult result)
    {
        m_driver.OnPacketWriteResult(*this, result.m_event, result.m_userData);
    }

    void LowLevelTransport::PostResult(VdiCommon::SendResFn callback, VdiCommon::SendDataRes result)
    {
        // The message carries the callback itself: a callback small enough to be stored in place
        // (the usual one holds its receiver's pointer) is copied without an allocation.
        PutFunctor([callback = std::move(callback), result]() { callback(result); });
    }
}
