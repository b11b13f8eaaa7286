#pragma once
// The events of a UDP socket, delivered on the socket's message thread.

#include <boost/shared_ptr.hpp>

#include "BvNet/SocketTypes.h"
#include "Utils/IBasicInterface.h"

namespace BvNet
{
    class IUdpSocketToUser : public Utils::IBasicInterface
    {
    public:
        // One datagram (cut to 6144 bytes); the peer is empty when the sender's port is 0.
        virtual void ReceiveData(boost::shared_ptr<SocketData> data) = 0;
        // A receive (after which nothing more is received), a send or a name resolution failed.
        virtual void SocketErrorOccur(boost::shared_ptr<SocketError> error) = 0;
    };
}
