#pragma once
// The events of a TCP server, delivered on the server's message thread.

#include <string>

#include <boost/shared_ptr.hpp>

#include "Utils/IBasicInterface.h"

namespace BvNet
{
    class TcpSocket;
    struct TcpAcceptedSocket;

    struct TcpError
    {
        std::wstring m_text;
        int m_code = 0;
    };

    class ITcpServerToUser : public Utils::IBasicInterface
    {
    public:
        // A connected socket without a user: call its SetUser before returning, or drop it.
        virtual void NewConnection(boost::shared_ptr<TcpSocket> socket) = 0;
        // An accept failed; the server goes on accepting.
        virtual void ServerError(TcpError error) = 0;
        // An accepted connection was dropped: its peer's address could not be read (the peer
        // was gone by then). Nothing by default.
        virtual void ConnectionDropped(TcpError error) { (void)error; }
    };

    // How the server's engine reports to the server (network thread).
    class ITcpServerImplNotify : public Utils::IBasicInterface
    {
    public:
        virtual void NewConnection(boost::shared_ptr<TcpAcceptedSocket> socket) = 0;
        virtual void ServerError(TcpError error) = 0;
        virtual void ConnectionDropped(TcpError error) { (void)error; }
    };
}
