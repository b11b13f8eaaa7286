#pragma once
// BvNet::TcpSocketServer: listens on a literal local TCP address for a message-thread user and
// hands each accepted connection over as a connected TcpSocket (ITcpServerToUser::NewConnection).
// The server is a message object on the user's thread (owned by its creator); its engine owns the
// acceptor on the network thread. Listen, Address, construction and destruction run the acceptor
// work on the network thread while the caller waits.
//
// The server keeps accepting for its whole life: after every accept, successful or not, the next
// one is armed (after a failed one, with a pause of c_acceptRetryMs). A connection whose peer is
// gone before its address could be read is dropped, and the user told (ConnectionDropped). Accepted connections send small writes at once
// (TCP_NODELAY) and, like the listener, are close-on-exec from their first instant and never sit on
// 0-2 (BvNet/CloseOnExec.h). Each failed accept reaches the user as ServerError. Destroying the
// server produces no event; connections not yet handed over close.

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "BvNet/HostAddr.h"
#include "BvNet/ITcpServerToUser.h"
#include "BvNet/RunBlocked.h"
#include "Utils/SafeRef.h"
#include "iCore/MsgObject.h"

namespace BvNet
{
    class TcpSocketServer : public iCore::MsgObject, ITcpServerImplNotify, boost::noncopyable
    {
    public:
        class TcpServerImpl;

        static constexpr int c_backlog = 128;
        static constexpr int c_acceptRetryMs = 100;

        TcpSocketServer(iCore::MsgThread& thread, const Utils::SafeRef<ITcpServerToUser>& user);
        ~TcpSocketServer() override;

        // True when listening; false when it could not (no descriptor left for the socket, the
        // address taken, ...): then 'error', when given, holds the failed step and the system's
        // reason ("open: Too many open files", "bind: Address already in use") and its number.
        // Nothing raises. An empty address is fatal "!addr.IsEmpty()", a name or a service "Wrong
        // local address". A second Listen closes the first acceptor and starts over.
        bool Listen(const HostAddr& addr, TcpError* error = nullptr);
        // The bound local address and port; an empty address when not bound.
        HostAddr Address() const;

    private:
        void NewConnection(boost::shared_ptr<TcpAcceptedSocket> socket) override;
        void ServerError(TcpError error) override;
        void ConnectionDropped(TcpError error) override;
        void OnNewConnection(boost::shared_ptr<TcpAcceptedSocket> socket);
        void OnServerError(TcpError error);
        void OnConnectionDropped(TcpError error);

        BlockedCreate<TcpServerImpl> m_impl;
        Utils::SafeRef<ITcpServerToUser> m_user;
    };

    boost::shared_ptr<TcpSocket> CreateAcceptedSocket(iCore::MsgThread& thread,
                                                      const boost::shared_ptr<TcpAcceptedSocket>& socket);
}
