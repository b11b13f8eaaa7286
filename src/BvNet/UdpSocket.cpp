/*
 * Fronts UdpSocketImpl on the user's thread. Outgoing calls go straight to the engine after a
 * check that a bind has succeeded. Incoming data and errors arrive from the engine through the
 * private IUdpSocketToUser base and are re-posted with PutFunctor, so m_user is called from the
 * socket's own message thread.
 */
#include "BvNet/UdpSocket.h"

#include <string>

#include "BvNet/UdpSocketImpl.h"
#include "Utils/ByteArray.h"

namespace BvNet
{
    UdpSocket::UdpSocket(iCore::MsgThread& thread, const Utils::SafeRef<IUdpSocketToUser>& user)
        : iCore::MsgObject(thread, OwnedByCreator), m_user(user)
    {
        InitImpl();
    }

    UdpSocket::UdpSocket(iCore::MsgThread& thread, const Utils::SafeRef<IUdpSocketToUser>& user, const HostAddr& local)
        : UdpSocket(thread, user)
    {
        // The delegated constructor has finished by now, so a throw here still runs the
        // destructor, which clears the engine.
        if (!Bind(local))
            ESS_THROW(BindError, "Can`t bind to port " + std::to_string(local.Port()));
    }

    UdpSocket::~UdpSocket()
    {
        // Cleared in the body, while the members and the message-object base are still whole,
        // because the engine holds a reference to this object and may call it until it is gone.
        m_impl.Clear();
    }

    void UdpSocket::InitImpl()
    {
        // The engine keeps this reference for its whole life. The id is the same value Id()
        // returns, so a user can match an event to its socket.
        IUdpSocketToUser& sink = *this;
        const SocketId id = this;
        m_impl.Reset([&sink, id]() { return new UdpSocketImpl(sink, id); });
    }

    bool UdpSocket::Bind(const HostAddr& local)
    {
        m_binded = m_impl->Bind(local);
        return m_binded;
    }

    void UdpSocket::SendData(const Utils::ByteArray& data, const HostAddr& destination)
    {
        ESS_ASSERT(m_binded);
        if (data.IsNull() || data.Size() == 0)
            ESS_HALT("!data.IsEmpty()");
        m_impl->Send(data, destination);
    }

    HostAddr UdpSocket::LocalHostInf() const
    {
        ESS_ASSERT(m_binded);
        return m_impl->LocalHostInf();
    }

    void UdpSocket::ReceiveData(boost::shared_ptr<SocketData> data)
    {
        CondAssertNotDestroyReq(false);
        CondAssertNotDestroyed(false);
        // The shared pointer is captured by value, which keeps the data alive until the message
        // runs.
        PutFunctor([this, data]() { m_user->ReceiveData(data); });
    }

    void UdpSocket::SocketErrorOccur(boost::shared_ptr<SocketError> error)
    {
        CondAssertNotDestroyReq(false);
        CondAssertNotDestroyed(false);
        PutFunctor([this, error]() { m_user->SocketErrorOccur(error); });
    }
}
