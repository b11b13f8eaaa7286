#include "VMware/Client/LowLevelTransport.h"

#include "VMware/Client/DriverCore.h"
#include "VMware/Shared/Constants.h"

namespace VMware::Client
{
    namespace
    {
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

    void LowLevelTransport::OnConnectedImpl(bool connected)
    {
        m_events.OnConnected(connected, connected ? Shared::Constants::c_defaultBufferLength : 0);
    }

    void LowLevelTransport::OnPacketReceived(const Utils::ByteArray& packet)
    {
        m_queuedRecvBytes -= packet.Size();
        m_events.OnDataRecv(packet);
    }

    void LowLevelTransport::OnPacketWriteResult(WriteResult result)
    {
        m_driver.OnPacketWriteResult(*this, result.m_event, result.m_userData);
    }

    void LowLevelTransport::PostResult(const VdiCommon::SendResFn& callback, VdiCommon::SendDataRes result)
    {
        PutFunctor([callback, result]() { callback(result); });
    }
}
