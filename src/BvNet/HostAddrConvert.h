#pragma once
// Turning a HostAddr into an asio endpoint when no name resolution is needed. Included by the
// network engines only (it brings in asio).
//
// Both return false for an address with a service or a host that is not a literal IPv4/IPv6
// address (the endpoint is left as it was): the caller then resolves it (InternalDnsResolver).
// An empty address is the fatal assertion "!addr.IsEmpty()".

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "BvNet/HostAddr.h"

namespace BvNet
{
    bool TryConvertTcpEndPoint(const HostAddr& addr, boost::asio::ip::tcp::endpoint& ep);
    bool TryConvertUdpEndPoint(const HostAddr& addr, boost::asio::ip::udp::endpoint& ep);
}
