/*
 * Ties the message-thread socket to its engine on the network thread and keeps hold of the user.
 * Each engine built here gets the base's sink, id and flow control, so successive engines of one
 * socket share one flow object.
 */
#include "BvNet/TcpSocket.h"

#include "BvNet/TcpAcceptedSocket.h"
#include "BvNet/TcpSocketImpl.h"

namespace BvNet
{
    TcpSocket::TcpSocket(iCore::MsgThread& thread, const Utils::SafeRef<BvNet::ITcpSocketToUser>& user)
        : TcpSocketBase(thread, stDisc)
    {
        ResetImpl();
        if (!user.IsEmpty())
            SetUser(user);
    }

    TcpSocket::TcpSocket(iCore::MsgThread& thread, const boost::shared_ptr<TcpAcceptedSocket>& accepted)
        : TcpSocketBase(thread, stConn), m_impl(accepted->m_thread)
    {
        // The base starts in stConn because this engine reads from its construction on and reports
        // no Connected.
        BvNet::ITcpSocketToUser& sink = EngineSink();
        const SocketId id = EngineId();
        const boost::shared_ptr<TcpAcceptedSocket> socket = accepted;
        const boost::shared_ptr<TcpFlowControl> flow = EngineFlow();
        m_impl.Reset([&sink, id, socket, flow]() { return new TcpSocketImpl(sink, id, *socket, flow); });
    }

    TcpSocket::~TcpSocket()
    {
        m_user.Clear();
        // The engine reports into the base's queue, so it must be gone before the base is
        // destroyed.
        m_impl.Clear();
    }

    void TcpSocket::SetUser(Utils::SafeRef<BvNet::ITcpSocketToUser> user)
    {
        // The base keeps only a bare pointer; m_user holds the reference behind it.
        m_user = user;
        TcpSocketBase::SetUser(*m_user);
    }

    void TcpSocket::ResetImpl()
    {
        BvNet::ITcpSocketToUser& sink = EngineSink();
        const SocketId id = EngineId();
        const boost::shared_ptr<TcpFlowControl> flow = EngineFlow();
        m_impl.Reset([&sink, id, flow]() { return new TcpSocketImpl(sink, id, flow); });
    }

    ITcpSocket& TcpSocket::GetImpl()
    {
        return *m_impl;
    }

    const ITcpSocket& TcpSocket::GetImpl() const
    {
        return *m_impl;
    }

    bool TcpSocket::TakeAtOnceReport()
    {
        return m_impl->TakeAtOnceReport();
    }
}
