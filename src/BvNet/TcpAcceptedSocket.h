#pragma once
// A connection the TCP server accepted, on its way to the TcpSocket that adopts it (internal: it
// brings in asio). It carries the peer's endpoint, read once at the accept, and the network
// thread the socket belongs to. Dropping it closes the connection.

#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_ptr.hpp>

#include "BvNet/NetThread.h"
#include "Utils/SafeRef.h"

namespace BvNet
{
    struct TcpAcceptedSocket
    {
        boost::shared_ptr<boost::asio::ip::tcp::socket> m_socket;
        boost::asio::ip::tcp::endpoint m_peer;
        Utils::SafeRef<NetThread> m_thread;
    };
}
