#pragma once
// The engine of a TCP server (internal: it brings in asio): the acceptor, confined to the network
// thread. Created and destroyed there through BlockedCreate; Listen and Address are called on the
// server's thread and run their work on the network thread while it waits.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/shared_ptr.hpp>

#include "BvNet/AliveCallbackExt.h"
#include "BvNet/HostAddr.h"
#include "BvNet/ITcpServerToUser.h"
#include "BvNet/NetThread.h"
#include "BvNet/TcpSocketServer.h"
#include "Utils/SafeRef.h"
#include "Utils/ThreadContextChecker.h"

namespace BvNet
{
    class TcpSocketServer::TcpServerImpl
    {
    public:
        explicit TcpServerImpl(ITcpServerImplNotify& notify);
        ~TcpServerImpl();
        TcpServerImpl(const TcpServerImpl&) = delete;
        TcpServerImpl& operator=(const TcpServerImpl&) = delete;

        bool Listen(const HostAddr& addr, TcpError* error);  // caller's thread
        HostAddr Address() const;                            // caller's thread

    private:
        using tcp = boost::asio::ip::tcp;

        struct ListenResult
        {
            bool bound = false;
            boost::system::error_code error;
            const char* step = nullptr;  // the failed step when error is set
        };

        ListenResult DoListen(const tcp::endpoint& ep);  // a failed one leaves the acceptor closed
        ListenResult OpenAndListen(const tcp::endpoint& ep);
        void StartAccept();
        void OnReadable(const boost::system::error_code& error);
        static bool IsGoneBeforeTaken(const boost::system::error_code& error);
        void Failed(const boost::system::error_code& error);  // reported, then a retry after a pause
        void OnRetry(const boost::system::error_code& error);

        Utils::ThreadContextChecker m_context;
        Utils::SafeRef<NetThread> m_thread;
        tcp::acceptor m_acceptor;
        boost::asio::steady_timer m_retryTimer;
        ITcpServerImplNotify& m_notify;
        AliveCallbackExt m_guard;
    };
}
