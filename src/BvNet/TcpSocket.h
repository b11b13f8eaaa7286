#pragma once
// BvNet::TcpSocket: a TCP connection for a message-thread user. Created, called and destroyed on
// its message thread; every event reaches the user there (ITcpSocketToUser). The bytes are moved
// by an engine on the network thread, which the socket creates and deletes there while it waits
// and replaces on every disconnect.
//
// A client socket starts disconnected; an accepted one (made by the TCP server) starts connected
// and already reading, without a user: whoever receives it calls SetUser in the same message, or
// drops it (which closes the connection). Destroying a socket closes its connection silently.

#include <boost/shared_ptr.hpp>

#include "BvNet/RunBlocked.h"
#include "BvNet/TcpSocketBase.h"
#include "Utils/SafeRef.h"

namespace BvNet
{
    class TcpSocketImpl;
    struct TcpAcceptedSocket;

    class TcpSocket : public TcpSocketBase
    {
    public:
        TcpSocket(iCore::MsgThread& thread, const Utils::SafeRef<BvNet::ITcpSocketToUser>& user);
        TcpSocket(iCore::MsgThread& thread, const boost::shared_ptr<TcpAcceptedSocket>& accepted);
        ~TcpSocket() override;

        // The reference must not be empty (fatal "m_pIntf").
        void SetUser(Utils::SafeRef<BvNet::ITcpSocketToUser> user);

    private:
        void ResetImpl() override;
        ITcpSocket& GetImpl() override;
        const ITcpSocket& GetImpl() const override;
        bool TakeAtOnceReport() override;

        BlockedCreate<TcpSocketImpl> m_impl;
        Utils::SafeRef<BvNet::ITcpSocketToUser> m_user;
    };
}
