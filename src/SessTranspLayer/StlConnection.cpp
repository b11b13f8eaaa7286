/*
 * Forwards every call to the StlConnectionImpl it owns, so that code using the class does not
 * depend on the implementation's header. It keeps no other state and adds no checks.
 */
#include "SessTranspLayer/StlConnection.h"

#include "SessTranspLayer/StlConnectionImpl.h"

#include "Utils/ByteArray.h"

namespace SessTranspLayer
{
    StlConnection::StlConnection(const StlConnectionParam& param, BvLogV2::Log& log, IStl2Owner& owner,
                                 IStlTransport& transport)
        : m_impl(std::make_unique<StlConnectionImpl>(param, log, owner, transport))
    {
    }

    // Defaulted here, where StlConnectionImpl is a complete type, because unique_ptr cannot delete
    // an incomplete one.
    StlConnection::~StlConnection() = default;

    void StlConnection::Connect() { m_impl->Connect(); }
    void StlConnection::Send(const Utils::ByteArray& data) { m_impl->Send(data); }
    void StlConnection::Disconnect() { m_impl->Disconnect(); }
    void StlConnection::ExpectStalePeerSession() { m_impl->ExpectStalePeerSession(); }
    bool StlConnection::IsConnected() const { return m_impl->IsConnected(); }
    StlStats StlConnection::GetStats() const { return m_impl->GetStats(); }
    SrcId StlConnection::GetSrcId() const { return m_impl->GetSrcId(); }

    Utils::ByteArray StlConnection::GetRawPacketToSend(const Utils::ByteArray& data)
    {
        return m_impl->GetRawPacketToSend(data);
    }

    std::string StlConnection::StateName() const
    {
        // GetState yields the plain enum value; wrapping it in St gives access to its name.
        return StlConnectionImpl::St(m_impl->GetState()).ToString();
    }
}
