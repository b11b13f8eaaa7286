/*
 * Drives one asio UDP socket. Bind and LocalHostInf run a step on the network thread and wait for
 * its answer, while Send only posts. A successful bind starts a loop in which OnReceive hands over
 * one datagram and starts the next receive. A send passes through OnSend, OnResolve when the
 * destination is not a literal address, DoSend and OnSendResponse. Data and errors go to m_user
 * from the network thread.
 */
#include "BvNet/UdpSocketImpl.h"

#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "BvNet/CloseOnExec.h"
#include "BvNet/HostAddrConvert.h"
#include "BvNet/RunBlocked.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"

using namespace boost::placeholders;

namespace BvNet
{
    // Must run on the network thread, since NetThread::Current() supplies the thread. Members are
    // initialised in declaration order, so m_thread has to stay declared before m_socket and
    // m_resolver, which take their io service from it.
    UdpSocket::UdpSocketImpl::UdpSocketImpl(IUdpSocketToUser& user, SocketId id)
        : m_thread(NetThread::Current()), m_socket(m_thread->GetIoService()), m_user(user), m_id(id),
          m_resolver(m_thread->GetIoService())
    {
        // A socket that cannot be opened (no descriptor left) is one that never binds: Bind
        // returns false, and nothing is sent or received.
        boost::system::error_code error;
        OpenCloseOnExec(m_socket, udp::v4(), error);
    }

    UdpSocket::UdpSocketImpl::~UdpSocketImpl()
    {
        m_context.Assert();
    }

    // ---- caller's thread ----

    bool UdpSocket::UdpSocketImpl::Bind(const HostAddr& local)
    {
        udp::endpoint ep;
        if (!TryConvertUdpEndPoint(local, ep))
            ESS_HALT("TryConvertUdpEndPoint(host, localEp)");
        // RunBlocked waits for the network thread to run the step, so a call from that very thread
        // would wait for itself.
        ESS_ASSERT(!m_context.Current());
        return RunBlocked(m_thread).Run([this, ep]() { return TryBind(ep); });
    }

    void UdpSocket::UdpSocketImpl::Send(const Utils::ByteArray& data, const HostAddr& destination)
    {
        // boost::bind stores its own data and destination objects, so the caller's may go once
        // Send returns. Posts run in order, but a datagram whose destination needs a lookup can be
        // overtaken by a later one to a literal address.
        boost::asio::post(m_socket.get_executor(),
                          m_guard(boost::function<void ()>(boost::bind(&UdpSocketImpl::OnSend, this, data, destination))));
    }

    HostAddr UdpSocket::UdpSocketImpl::LocalHostInf() const
    {
        ESS_ASSERT(!m_context.Current());
        return RunBlocked(m_thread).Run([this]() {
            boost::system::error_code error;
            const udp::endpoint ep = m_socket.local_endpoint(error);
            // A failed query yields an empty HostAddr instead of an exception.
            return error ? HostAddr() : HostAddr(ep.address(), ep.port());
        });
    }

    // ---- network thread ----

    bool UdpSocket::UdpSocketImpl::TryBind(const udp::endpoint& ep)
    {
        m_context.Assert();
        // The constructor leaves the socket closed when opening failed; this test turns that into
        // a plain refusal.
        if (!m_socket.is_open())
            return false;
        boost::system::error_code error;
        m_socket.bind(ep, error);
        if (error)
            return false;
        // The first receive starts only once the address is bound; after that OnReceive renews it.
        StartReceive();
        return true;
    }

    void UdpSocket::UdpSocketImpl::StartReceive()
    {
        m_context.Assert();
        // The operation writes into both objects after this method has returned, so the handler
        // shares their ownership. Each receive gets a fresh buffer, because the previous one has
        // been handed on in a SocketData and must not be overwritten.
        auto buffer = boost::make_shared<Utils::ByteArray>(c_receiveSize);
        auto sender = boost::make_shared<udp::endpoint>();
        // A datagram longer than the capacity loses its tail: with room for 6144 bytes, one of
        // 7000 arrives as 6144.
        m_socket.async_receive_from(boost::asio::buffer(buffer->GetDataForWrite(), buffer->Capacity()), *sender,
                                    m_guard(boost::function<void (boost::system::error_code, std::size_t)>(
                                        boost::bind(&UdpSocketImpl::OnReceive, this, _1, _2, buffer, sender))));
    }

    void UdpSocket::UdpSocketImpl::OnReceive(const boost::system::error_code& error, std::size_t bytes,
                                             const boost::shared_ptr<Utils::ByteArray>& buffer,
                                             const boost::shared_ptr<udp::endpoint>& sender)
    {
        m_context.Assert();
        // Cuts the buffer to the length received, so the user sees only the datagram's bytes. A
        // datagram of length 0 is delivered too, as empty data.
        buffer->Resize(bytes);
        if (error)
        {
            m_user.SocketErrorOccur(CreateSocketErr(error));
            // Returning without StartReceive is what ends the receive loop.
            return;
        }
        // UDP allows a sender to give no source port, which shows as 0. Nobody could reply to
        // that, so the peer is then reported as an empty address.
        const HostAddr peer = sender->port() == 0 ? HostAddr() : HostAddr(sender->address(), sender->port());
        m_user.ReceiveData(boost::make_shared<SocketData>(m_id, peer, *buffer));
        StartReceive();
    }

    void UdpSocket::UdpSocketImpl::OnSend(const Utils::ByteArray& data, const HostAddr& destination)
    {
        m_context.Assert();
        udp::endpoint ep;
        if (TryConvertUdpEndPoint(destination, ep))
        {
            DoSend(data, ep);
            return;
        }
        // The data travels inside the callback while the lookup runs, so nothing about a pending
        // send is kept in members and several lookups may overlap.
        m_resolver.Resolve(destination, boost::bind(&UdpSocketImpl::OnResolve, this, _1, _2, data));
    }

    void UdpSocket::UdpSocketImpl::OnResolve(const boost::system::error_code& error,
                                             InternalDnsResolver<udp>::Iterator entries, const Utils::ByteArray& data)
    {
        m_context.Assert();
        if (error)
        {
            m_user.SocketErrorOccur(CreateSocketErr(error));
            return;
        }
        // A lookup can succeed with no entries. The end iterator must not be dereferenced below,
        // so this case becomes an error of its own, with -1 because there is no system code to
        // pass on.
        if (entries == InternalDnsResolver<udp>::Iterator())
        {
            m_user.SocketErrorOccur(boost::make_shared<SocketError>(m_id, L"Cannot resolve DNS name", -1));
            return;
        }
        DoSend(data, entries->endpoint());
    }

    void UdpSocket::UdpSocketImpl::DoSend(const Utils::ByteArray& data, const udp::endpoint& ep)
    {
        m_context.Assert();
        // asio::buffer holds only a pointer and a size, so the bytes behind data.GetData() must
        // stay valid until the completion handler has run.
        m_socket.async_send_to(boost::asio::buffer(data.GetData(), data.Size()), ep, 0,
                               m_guard(boost::function<void (boost::system::error_code, std::size_t)>(
                                   boost::bind(&UdpSocketImpl::OnSendResponse, this, _1, _2, data))));
    }

    void UdpSocket::UdpSocketImpl::OnSendResponse(const boost::system::error_code& error, std::size_t bytes,
                                                  const Utils::ByteArray& data)
    {
        m_context.Assert();
        // A failed send is reported and not tried again; the receive loop and other sends go on.
        if (error)
        {
            m_user.SocketErrorOccur(CreateSocketErr(error));
            return;
        }
        // A datagram is sent whole or not at all, so a short count without an error is a broken
        // assumption and fatal, not something to resume.
        if (bytes != data.Size())
            ESS_HALT("Not all data was transferred. Expected: " + std::to_string(data.Size()) +
                     " transferred: " + std::to_string(bytes));
    }

    boost::shared_ptr<SocketError> UdpSocket::UdpSocketImpl::CreateSocketErr(const boost::system::error_code& error) const
    {
        // The number is passed without its error category: a lookup failure and a socket failure
        // may carry the same value, and then only the text tells them apart.
        return boost::make_shared<SocketError>(m_id, Utils::LocaleStringToUnicode(error.message()), error.value());
    }
}
