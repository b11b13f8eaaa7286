#include "BvNet/TcpSocketImpl.h"

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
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
    TcpSocketImpl::TcpSocketImpl(ITcpSocketToUser& owner, SocketId id, const boost::shared_ptr<TcpFlowControl>& flow)
        : m_id(id), m_owner(owner), m_thread(NetThread::Current()), m_io(m_thread->GetIoService()), m_resolver(m_io),
          m_flow(flow)
    {
        m_socket = boost::make_shared<tcp::socket>(m_io);
    }

    TcpSocketImpl::TcpSocketImpl(ITcpSocketToUser& owner, SocketId id, const TcpAcceptedSocket& accepted,
                                 const boost::shared_ptr<TcpFlowControl>& flow)
        : m_socket(accepted.m_socket), m_id(id), m_owner(owner), m_ready(1), m_thread(NetThread::Current()),
          m_io(m_thread->GetIoService()), m_resolver(m_io), m_flow(flow),
          m_peer(accepted.m_peer.address(), accepted.m_peer.port())
    {
        SetIdle(true);
        StartReceiveNew();
    }

    TcpSocketImpl::~TcpSocketImpl()
    {
        m_context.Assert();
        m_flow->DropResume();  // a paused reading's resume holds our guard; the flow may outlive us
        SetIdle(false);
        // Outstanding operations complete later with operation_aborted and find the guard dead.
        boost::system::error_code ignored;
        m_socket->close(ignored);
    }

    // ---- owner's thread ----

    void TcpSocketImpl::ConnectToHost(const HostAddr& addr)
    {
        ESS_ASSERT(!m_context.Current());
        ESS_ASSERT(!m_ready.Get());
        boost::asio::post(m_io, m_guard(boost::function<void ()>(boost::bind(&TcpSocketImpl::OnConnectToHost, this, addr))));
    }

    void TcpSocketImpl::SendData(const Utils::ByteArray& data)
    {
        ESS_ASSERT(!m_context.Current());
        if (!m_ready.Get())
            return;
        {
            std::unique_lock<std::mutex> lock(m_postedMutex);
            const bool idle = m_idleFd >= 0 && data.Size() <= m_flow->SendLimit();
            const std::size_t written = idle ? WriteAtOnce(data) : 0;
            if (idle && written == data.Size())
            {
                // The send queue never grew: AllDataSent is queued on this thread, once for a
                // burst of such sends (TakeAtOnceReport decides when it is delivered).
                // Nothing at all when the user does not want the report.
                const bool wanted = m_flow->ReportDrains();
                const bool report = wanted && !m_atOnceReportQueued;
                if (wanted)
                {
                    m_atOnceReportQueued = true;
                    m_atOnceDrains = m_drains;
                }
                lock.unlock();
                if (report)
                    m_owner.AllDataSent(m_id);
                return;
            }
            // The rest goes through the network thread, and so does every send after it until the
            // send queue has drained. A burst of sends costs one hand-over (and one wake-up).
            m_idleFd = -1;
            m_posted.push_back(written == 0 ? data : Utils::ByteArray(data.GetData() + written, data.Size() - written));
            if (m_postScheduled)
                return;
            m_postScheduled = true;
        }
        boost::asio::post(m_io, m_guard.Wrap([this]() { OnSendPosted(); }));
    }

    std::size_t TcpSocketImpl::WriteAtOnce(const Utils::ByteArray& data) const
    {
        if (data.IsEmpty())
            return 0;
        int flags = MSG_DONTWAIT;
#ifdef MSG_NOSIGNAL
        flags |= MSG_NOSIGNAL;  // elsewhere the socket itself is set up not to raise SIGPIPE
#endif
        ssize_t n;
        do
            n = ::send(m_idleFd, data.GetData(), data.Size(), flags);
        while (n < 0 && errno == EINTR);
        // A failure is left to the network thread's write, which meets it again and reports it.
        return n < 0 ? 0 : static_cast<std::size_t>(n);
    }

    bool TcpSocketImpl::TakeAtOnceReport()
    {
        ESS_ASSERT(!m_context.Current());
        m_atOnceReportQueued = false;
        std::lock_guard<std::mutex> lock(m_postedMutex);
        // Not when the network thread has sends to write (it reports when they are written) or
        // has reported a drain since (that report covers these sends).
        return m_idleFd >= 0 && m_drains == m_atOnceDrains;
    }

    void TcpSocketImpl::SetIdle(bool idle)
    {
        std::lock_guard<std::mutex> lock(m_postedMutex);
        m_idleFd = idle && m_posted.empty() && !m_postScheduled ? m_socket->native_handle() : -1;
        if (m_idleFd >= 0)
            ++m_drains;
    }

    HostAddr TcpSocketImpl::LocalHostInf() const
    {
        ESS_ASSERT(!m_context.Current());
        return RunBlocked(m_thread).Run([this]() { return ReadEndpoint(true); });
    }

    HostAddr TcpSocketImpl::PeerHostInf() const
    {
        ESS_ASSERT(!m_context.Current());
        return RunBlocked(m_thread).Run([this]() { return ReadEndpoint(false); });
    }

    bool TcpSocketImpl::IsConnected() const
    {
        ESS_NO_RETURN;
    }

    SocketId TcpSocketImpl::Id() const
    {
        ESS_NO_RETURN;
    }

    void TcpSocketImpl::Disconnect()
    {
        ESS_UNIMPLEMENTED;
    }

    // ---- network thread ----

    HostAddr TcpSocketImpl::ReadEndpoint(bool local) const
    {
        m_context.Assert();
        boost::system::error_code ec;
        const tcp::endpoint ep = local ? m_socket->local_endpoint(ec) : m_socket->remote_endpoint(ec);
        if (ec)
            return HostAddr();
        return HostAddr(ep.address(), ep.port());
    }

    void TcpSocketImpl::OnConnectToHost(const HostAddr& addr)
    {
        m_context.Assert();
        tcp::endpoint ep;
        if (TryConvertTcpEndPoint(addr, ep))
        {
            m_targets.assign(1, ep);
            DoConnect(0);
            return;
        }
        m_resolver.Resolve(addr, boost::bind(&TcpSocketImpl::OnResolve, this, _1, _2));
    }

    void TcpSocketImpl::OnResolve(boost::system::error_code error, InternalDnsResolver<tcp>::Iterator entries)
    {
        m_context.Assert();
        if (error)
        {
            SendErrMsgToOwner(error);
            return;
        }
        m_targets.clear();
        for (InternalDnsResolver<tcp>::Iterator i = entries; i != InternalDnsResolver<tcp>::Iterator(); ++i)
            m_targets.push_back(i->endpoint());
        if (m_targets.empty())
        {
            SendErrMsgToOwner(L"Cannot resolve DNS name", -1);
            return;
        }
        DoConnect(0);
    }

    void TcpSocketImpl::DoConnect(std::size_t index)
    {
        m_context.Assert();
        if (!m_socket->is_open())
        {
            // Opened here with the close-on-exec mark; a failure is left to the connect, which
            // then tries the open itself and reports it.
            boost::system::error_code ignored;
            OpenCloseOnExec(*m_socket, m_targets[index].protocol(), ignored);
        }
        m_socket->async_connect(m_targets[index], m_guard(boost::function<void (boost::system::error_code)>(
                                                      boost::bind(&TcpSocketImpl::OnConnected, this, _1, index))));
    }

    void TcpSocketImpl::OnConnected(boost::system::error_code error, std::size_t index)
    {
        m_context.Assert();
        if (error)
        {
            if (index + 1 >= m_targets.size())
            {
                SendErrMsgToOwner(error);
                return;
            }
            boost::system::error_code closeError;
            m_socket->close(closeError);
            if (closeError)
            {
                SendErrMsgToOwner(closeError);
                return;
            }
            DoConnect(index + 1);
            return;
        }

        const tcp::endpoint& ep = m_targets[index];
        m_peer = HostAddr(ep.address(), ep.port());
        SetIdle(true);
        m_ready.AtomicStore(1);
        m_owner.Connected(m_id);
        StartReceiveNew();
    }

    void TcpSocketImpl::StartReceiveNew()
    {
        StartReceive(boost::make_shared<SocketData>(m_id, m_peer, Utils::ByteArray(m_readSize)));
    }

    void TcpSocketImpl::StartReceive(const boost::shared_ptr<SocketData>& chunk)
    {
        m_context.Assert();
        Utils::ByteArray& buffer = chunk->m_data;
        const boost::asio::mutable_buffer target(buffer.GetDataForWrite(), buffer.Capacity());
        m_socket->async_receive(boost::asio::buffer(target), 0,
                                m_guard.Wrap([this, chunk](const boost::system::error_code& error, std::size_t bytes) {
                                    OnDataRead(error, bytes, chunk);
                                }));
    }

    void TcpSocketImpl::OnDataRead(const boost::system::error_code& error, std::size_t bytes,
                                   const boost::shared_ptr<SocketData>& chunk)
    {
        m_context.Assert();
        if (error == boost::asio::error::operation_aborted)
            return;
        if (error)
        {
            SendErrMsgToOwner(error);
            return;
        }
        if (bytes == 0)
        {
            StartReceive(chunk);
            return;
        }
        Utils::ByteArray& data = chunk->m_data;
        const std::size_t capacity = data.Capacity();
        // A read that fills little of a large buffer moves to one of its own size: a few bytes
        // never hold a large buffer, and no buffer handed over is more than four times its bytes.
        if (capacity > c_receiveSize && (bytes <= c_receiveSize || bytes <= capacity / 4))
            data = Utils::ByteArray(data.GetData(), bytes);
        else
            data.Resize(bytes);
        std::size_t room = 0;
        const bool readOn = m_flow->Received(bytes, room);
        m_readSize = NextReadSize(bytes, capacity, room);
        HandOver(chunk);
        if (readOn)
            StartReceiveNew();
        else
            PauseReading();
    }

    void TcpSocketImpl::HandOver(const boost::shared_ptr<SocketData>& read)
    {
        const Utils::ByteArray& data = read->m_data;
        if (data.Size() <= c_receiveSize)
        {
            m_owner.ReceiveData(read);
            return;
        }
        for (std::size_t offset = 0; offset < data.Size(); offset += c_receiveSize)
        {
            const std::size_t n = std::min(c_receiveSize, data.Size() - offset);
            m_owner.ReceiveData(boost::make_shared<SocketData>(m_id, m_peer, data.Slice(offset, n)));
        }
    }

    std::size_t TcpSocketImpl::NextReadSize(std::size_t bytes, std::size_t capacity, std::size_t room)
    {
        // More was waiting than one chunk: the peer sends faster than single chunks are read.
        const bool streaming = bytes == capacity || bytes > c_receiveSize;
        const std::size_t wanted = streaming ? c_largeReceiveSize : c_receiveSize;
        // Near the receive window a read brings no more than one chunk past it, as before.
        return std::max(c_receiveSize, std::min(wanted, room));
    }

    void TcpSocketImpl::PauseReading()
    {
        // The resume is called on the owner's thread: it posts back here, and keeps the network
        // thread (and so its context) alive until then. A replaced engine's resume finds its guard
        // dead and does nothing.
        const Utils::SafeRef<NetThread> thread = m_thread;
        const boost::function<void ()> read = m_guard.Wrap([this]() { StartReceiveNew(); });
        const bool paused = m_flow->Pause([thread, read]() { boost::asio::post(thread->GetIoService(), read); });
        if (!paused)
            StartReceiveNew();
    }

    void TcpSocketImpl::OnSendPosted()
    {
        m_context.Assert();
        // The two lists trade places, so both keep their capacity.
        std::vector<Utils::ByteArray>& posted = m_taking;
        {
            std::lock_guard<std::mutex> lock(m_postedMutex);
            posted.swap(m_posted);
            m_postScheduled = false;
        }
        const struct ClearTaken
        {
            std::vector<Utils::ByteArray>& list;
            ~ClearTaken() { list.clear(); }
        } clearTaken{posted};
        for (const Utils::ByteArray& data : posted)
        {
            if (!m_ready.Get())
                return;
            if (m_sendBytes + data.Size() > m_flow->SendLimit())
            {
                SendErrMsgToOwner(L"Send queue limit exceeded", -1);
                return;
            }
            m_sendBytes += data.Size();
            m_sendQueue.push_back(data);
        }
        if (!m_sending && !m_sendQueue.empty())
            SendQueued();
    }

    void TcpSocketImpl::SendQueued()
    {
        m_context.Assert();
        ESS_ASSERT(m_ready.Get());
        m_sending = true;
        // Everything queued goes in one gathering write; the batch keeps the bytes alive until it
        // completes, and the composed write keeps the socket object alive, also after a close.
        auto batch = boost::make_shared<std::vector<Utils::ByteArray>>();
        batch->swap(m_sendQueue);
        std::vector<boost::asio::const_buffer> buffers;
        buffers.reserve(batch->size());
        std::size_t total = 0;
        for (const Utils::ByteArray& data : *batch)
        {
            buffers.emplace_back(data.GetData(), data.Size());
            total += data.Size();
        }
        const boost::shared_ptr<tcp::socket> socket = m_socket;
        auto done = m_guard.Wrap([this, batch, total](const boost::system::error_code& error, std::size_t bytes) {
            OnSendResponse(error, bytes, total);
        });
        boost::asio::async_write(*m_socket, buffers,
                                 [socket, done](const boost::system::error_code& error, std::size_t bytes) {
                                     done(error, bytes);
                                 });
    }

    void TcpSocketImpl::OnSendResponse(const boost::system::error_code& error, std::size_t bytes, std::size_t expected)
    {
        m_context.Assert();
        if (error)
        {
            SendErrMsgToOwner(error);
            return;
        }
        if (bytes != expected)
        {
            SendErrMsgToOwner(L"Cannot send all data", -1);
            return;
        }
        m_sendBytes -= bytes;
        if (!m_sendQueue.empty())
        {
            SendQueued();
            return;
        }
        m_sending = false;
        SetIdle(true);  // unless more was handed over meanwhile: OnSendPosted takes that
        if (m_flow->ReportDrains())
            m_owner.AllDataSent(m_id);
    }

    void TcpSocketImpl::SendErrMsgToOwner(const boost::system::error_code& error)
    {
        SendErrMsgToOwner(Utils::LocaleStringToUnicode(error.message()), error.value());
    }

    void TcpSocketImpl::SendErrMsgToOwner(const std::wstring& text, int code)
    {
        m_ready.AtomicStore(0);
        SetIdle(false);
        m_owner.Error(boost::make_shared<SocketError>(m_id, text, code));
        m_guard.ResetCallbacks();
    }
}
