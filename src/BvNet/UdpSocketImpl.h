#pragma once
// The engine of a UDP socket (internal: it brings in asio). Built, driven and destroyed on the
// network thread; Bind, Send and LocalHostInf are called on the socket's thread. Everything but
// the guard (its own mutex) is confined to the network thread.

#include <cstddef>

#include <boost/asio/ip/udp.hpp>
#include <boost/shared_ptr.hpp>

#include "BvNet/AliveCallbackExt.h"
#include "BvNet/HostAddr.h"
#include "BvNet/IUdpSocketToUser.h"
#include "BvNet/InternalDnsResolver.h"
#include "BvNet/NetThread.h"
#include "BvNet/SocketTypes.h"
#include "BvNet/UdpSocket.h"
#include "Utils/ByteArray.h"
#include "Utils/SafeRef.h"
#include "Utils/ThreadContextChecker.h"

namespace BvNet
{
    class UdpSocket::UdpSocketImpl
    {
    public:
        UdpSocketImpl(IUdpSocketToUser& user, SocketId id);  // "open" (system_error) when it cannot
        ~UdpSocketImpl();
        UdpSocketImpl(const UdpSocketImpl&) = delete;
        UdpSocketImpl& operator=(const UdpSocketImpl&) = delete;

        // Caller's thread.
        bool Bind(const HostAddr& local);
        void Send(const Utils::ByteArray& data, const HostAddr& destination);
        HostAddr LocalHostInf() const;

    private:
        using udp = boost::asio::ip::udp;

        bool TryBind(const udp::endpoint& ep);
        void StartReceive();
        void OnReceive(const boost::system::error_code& error, std::size_t bytes,
                       const boost::shared_ptr<Utils::ByteArray>& buffer, const boost::shared_ptr<udp::endpoint>& sender);
        void OnSend(const Utils::ByteArray& data, const HostAddr& destination);
        void OnResolve(const boost::system::error_code& error, InternalDnsResolver<udp>::Iterator entries,
                       const Utils::ByteArray& data);
        void DoSend(const Utils::ByteArray& data, const udp::endpoint& ep);
        void OnSendResponse(const boost::system::error_code& error, std::size_t bytes, const Utils::ByteArray& data);
        boost::shared_ptr<SocketError> CreateSocketErr(const boost::system::error_code& error) const;

        Utils::SafeRef<NetThread> m_thread;
        udp::socket m_socket;
        IUdpSocketToUser& m_user;
        const SocketId m_id;
        InternalDnsResolver<udp> m_resolver;
        Utils::ThreadContextChecker m_context;
        AliveCallbackExt m_guard;
    };
}
