#include "BvNet/TcpServerImpl.h"

#include <cerrno>
#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "BvNet/CloseOnExec.h"
#include "BvNet/HostAddrConvert.h"
#include "BvNet/RunBlocked.h"
#include "BvNet/TcpAcceptedSocket.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"

using namespace boost::placeholders;

namespace BvNet
{
    TcpSocketServer::TcpServerImpl::TcpServerImpl(ITcpServerImplNotify& notify)
        : m_thread(NetThread::Current()), m_acceptor(m_thread->GetIoService()),
          m_retryTimer(m_thread->GetIoService()), m_notify(notify)
    {
    }

    TcpSocketServer::TcpServerImpl::~TcpServerImpl()
    {
        m_context.Assert();
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        m_retryTimer.cancel();
        // The guard goes first: the accept and the retry that the close aborted are dropped unrun.
    }

    bool TcpSocketServer::TcpServerImpl::Listen(const HostAddr& addr, TcpError* error)
    {
        ESS_ASSERT(!addr.IsEmpty());
        tcp::endpoint ep;
        if (!TryConvertTcpEndPoint(addr, ep))
            ESS_HALT("Wrong local address");

        const ListenResult result = RunBlocked(m_thread).Run([this, ep]() { return DoListen(ep); });
        if (!result.bound && error != nullptr)
        {
            const std::string step = result.step != nullptr ? result.step : "listen";
            error->m_text = Utils::LocaleStringToUnicode(step + ": " + result.error.message());
            error->m_code = result.error.value();
        }
        return result.bound;
    }

    HostAddr TcpSocketServer::TcpServerImpl::Address() const
    {
        boost::system::error_code error;
        const tcp::endpoint ep = RunBlocked(m_thread).Run([this, &error]() { return m_acceptor.local_endpoint(error); });
        return error ? HostAddr() : HostAddr(ep.address(), ep.port());
    }

    // ---- network thread ----

    TcpSocketServer::TcpServerImpl::ListenResult TcpSocketServer::TcpServerImpl::DoListen(const tcp::endpoint& ep)
    {
        ListenResult result = OpenAndListen(ep);
        if (!result.bound)
        {
            boost::system::error_code ignored;
            m_acceptor.close(ignored);  // a half-made listener holds no descriptor
        }
        return result;
    }

    TcpSocketServer::TcpServerImpl::ListenResult TcpSocketServer::TcpServerImpl::OpenAndListen(const tcp::endpoint& ep)
    {
        m_context.Assert();
        ListenResult result;
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        m_retryTimer.cancel();
        // Whatever the previous acceptor still had outstanding is dropped when it completes.
        m_guard.ResetCallbacks();

        OpenCloseOnExec(m_acceptor, ep.protocol(), result.error);
        if (result.error)
        {
            result.step = "open";
            return result;
        }
        m_acceptor.set_option(tcp::acceptor::reuse_address(false), result.error);
        if (result.error)
        {
            result.step = "set_option";
            return result;
        }
        m_acceptor.bind(ep, result.error);
        if (result.error)
        {
            result.step = "bind";
            return result;
        }
        m_acceptor.listen(c_backlog, result.error);
        if (result.error)
        {
            result.step = "listen";
            return result;
        }
        // Accepts are taken when it is readable; one that is gone by then must not block.
        m_acceptor.non_blocking(true, result.error);
        if (result.error)
        {
            result.step = "non_blocking";
            return result;
        }
        result.bound = true;
        StartAccept();
        return result;
    }

    void TcpSocketServer::TcpServerImpl::StartAccept()
    {
        m_context.Assert();
        // Readiness, then our own accept: asio's accept would make the socket without
        // close-on-exec (CloseOnExec.h).
        m_acceptor.async_wait(tcp::acceptor::wait_read,
                              m_guard(boost::function<void (boost::system::error_code)>(
                                  boost::bind(&TcpServerImpl::OnReadable, this, _1))));
    }

    void TcpSocketServer::TcpServerImpl::OnReadable(const boost::system::error_code& error)
    {
        m_context.Assert();
        if (error == boost::asio::error::operation_aborted)
            return;  // only a close aborts it: destruction or a new Listen
        if (error)
        {
            Failed(error);
            return;
        }
        auto socket = boost::make_shared<tcp::socket>(m_acceptor.get_executor());
        tcp::endpoint ep;
        boost::system::error_code acceptError;
        AcceptCloseOnExec(m_acceptor, *socket, ep, acceptError);
        if (IsGoneBeforeTaken(acceptError))
        {
            StartAccept();
            return;
        }
        if (acceptError)
        {
            Failed(acceptError);
            return;
        }

        // The peer's address is read here, once; a peer that is already gone cannot be read and
        // its connection is dropped (closed with the socket).
        boost::system::error_code peerError;
        const tcp::endpoint peer = socket->remote_endpoint(peerError);
        if (!peerError)
        {
            if (!(peer == ep))
                ESS_HALT("socket->remote_endpoint() == ep");
            // Small writes go at once: request and response traffic must not wait for a delayed
            // acknowledgement of the write before (Nagle's algorithm).
            boost::system::error_code ignored;
            socket->set_option(tcp::no_delay(true), ignored);
            auto accepted = boost::make_shared<TcpAcceptedSocket>();
            accepted->m_socket = socket;
            accepted->m_peer = peer;
            accepted->m_thread = m_thread;
            m_notify.NewConnection(accepted);
        }
        else
        {
            m_notify.ConnectionDropped(TcpError{Utils::LocaleStringToUnicode(peerError.message()), peerError.value()});
        }
        StartAccept();
    }

    bool TcpSocketServer::TcpServerImpl::IsGoneBeforeTaken(const boost::system::error_code& error)
    {
        // Nothing pending any more (the peer gave up between readiness and the accept), or a
        // connection the system aborted: asio's own accept waits on for these too.
        return error == boost::asio::error::would_block || error == boost::asio::error::try_again ||
               error == boost::asio::error::connection_aborted ||
               error == boost::system::error_code(EPROTO, boost::system::system_category());
    }

    void TcpSocketServer::TcpServerImpl::Failed(const boost::system::error_code& error)
    {
        m_notify.ServerError(TcpError{Utils::LocaleStringToUnicode(error.message()), error.value()});
        // A pause, so a lasting failure (no descriptors left) does not spin the thread.
        m_retryTimer.expires_after(std::chrono::milliseconds(c_acceptRetryMs));
        m_retryTimer.async_wait(m_guard(boost::function<void (boost::system::error_code)>(
            boost::bind(&TcpServerImpl::OnRetry, this, _1))));
    }

    void TcpSocketServer::TcpServerImpl::OnRetry(const boost::system::error_code& error)
    {
        m_context.Assert();
        if (error)
            return;
        StartAccept();
    }
}
