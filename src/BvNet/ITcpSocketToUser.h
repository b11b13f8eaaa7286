#pragma once
// The events of a TCP socket. The user implements it (and Utils::SafeRefServer) and receives every
// event on the socket's message thread; the socket implements it too, to hear its engine on the
// network thread.

#include <boost/shared_ptr.hpp>

#include "BvNet/SocketTypes.h"
#include "Utils/IBasicInterface.h"

namespace BvNet
{
    class ITcpSocketToUser : public Utils::IBasicInterface
    {
    public:
        virtual void Connected(SocketId id) = 0;
        // Everything handed to SendData so far has been written.
        virtual void AllDataSent(SocketId id) = 0;
        // One chunk of 1..4096 bytes, in arrival order.
        virtual void ReceiveData(boost::shared_ptr<SocketData> data) = 0;
        // The connection failed or broke; the socket is already disconnected.
        virtual void Error(boost::shared_ptr<SocketError> error) = 0;
    };
}
