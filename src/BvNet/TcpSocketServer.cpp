/*
 * Bridges a listening engine on the network thread to a user on a message thread. Listen and
 * Address go straight to the engine; its notifications come back through the private overrides,
 * each of which only queues a message, and the matching On... handler then calls the user on the
 * user's own thread.
 */
#include "BvNet/TcpSocketServer.h"

#include "BvNet/TcpAcceptedSocket.h"
#include "BvNet/TcpServerImpl.h"
#include "BvNet/TcpSocket.h"

namespace BvNet
{
    TcpSocketServer::TcpSocketServer(iCore::MsgThread& thread, const Utils::SafeRef<ITcpServerToUser>& user)
        : iCore::MsgObject(thread, OwnedByCreator), m_user(user)
    {
        // The notify base is private, so the conversion has to happen inside a member.
        ITcpServerImplNotify& notify = *this;
        m_impl.Reset([&notify]() { return new TcpServerImpl(notify); });
    }

    TcpSocketServer::~TcpSocketServer()
    {
        m_user.Clear();
        // Cleared here, while the rest of this object still stands, because the engine holds a
        // reference to it for its notifications.
        m_impl.Clear();
    }

    bool TcpSocketServer::Listen(const HostAddr& addr, TcpError* error)
    {
        return m_impl->Listen(addr, error);
    }

    HostAddr TcpSocketServer::Address() const
    {
        return m_impl->Address();
    }

    void TcpSocketServer::NewConnection(boost::shared_ptr<TcpAcceptedSocket> socket)
    {
        // The queued message shares ownership of the accepted connection until the handler runs.
        PutMsg(this, &TcpSocketServer::OnNewConnection, socket);
    }

    void TcpSocketServer::ServerError(TcpError error)
    {
        PutMsg(this, &TcpSocketServer::OnServerError, error);
    }

    void TcpSocketServer::ConnectionDropped(TcpError error)
    {
        PutMsg(this, &TcpSocketServer::OnConnectionDropped, error);
    }

    void TcpSocketServer::OnNewConnection(boost::shared_ptr<TcpAcceptedSocket> socket)
    {
        // The server keeps no reference to the new socket: its own ends when this handler returns.
        const boost::shared_ptr<TcpSocket> accepted = CreateAcceptedSocket(getMsgThread(), socket);
        m_user->NewConnection(accepted);
    }

    void TcpSocketServer::OnServerError(TcpError error)
    {
        m_user->ServerError(error);
    }

    void TcpSocketServer::OnConnectionDropped(TcpError error)
    {
        m_user->ConnectionDropped(error);
    }

    boost::shared_ptr<TcpSocket> CreateAcceptedSocket(iCore::MsgThread& thread,
                                                      const boost::shared_ptr<TcpAcceptedSocket>& socket)
    {
        return boost::shared_ptr<TcpSocket>(new TcpSocket(thread, socket));
    }
}
