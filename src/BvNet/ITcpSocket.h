#pragma once
// The contract of a TCP connection, implemented by the user-thread socket (TcpSocket) and by its
// network-thread engine (TcpSocketImpl).

#include "BvNet/HostAddr.h"
#include "BvNet/SocketTypes.h"
#include "Utils/IBasicInterface.h"

namespace Utils { class ByteArray; }

namespace BvNet
{
    class ITcpSocket : public Utils::IBasicInterface
    {
    public:
        virtual void ConnectToHost(const HostAddr& addr) = 0;
        virtual void SendData(const Utils::ByteArray& data) = 0;
        virtual HostAddr LocalHostInf() const = 0;
        virtual HostAddr PeerHostInf() const = 0;
        virtual bool IsConnected() const = 0;
        virtual SocketId Id() const = 0;
        virtual void Disconnect() = 0;
    };
}
