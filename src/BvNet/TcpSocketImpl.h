#pragma once
// BvNet::TcpSocketImpl: the network-thread half of one TCP connection (internal: it brings in
// asio). Created, driven and destroyed on the network thread (through BlockedCreate); its owner,
// the user-thread TcpSocket, calls ConnectToHost, SendData, LocalHostInf and PeerHostInf from its
// own thread. Events go to the owner's ITcpSocketToUser on the network thread: Connected (once,
// connecting engines only), AllDataSent (each time the send queue drains; on the owner's thread,
// inside SendData, when the socket took a send at once; never while the flow control's
// ReportDrains is off), ReceiveData (chunks of 1..4096 bytes in order, with the peer address
// taken once at connect or accept; see Reading) and Error (the first failure; nothing follows
// it). One engine serves one connection: the owner replaces it.
// The socket's flow control (TcpFlowControl.h) bounds what it holds: reading pauses while too
// many received bytes wait for the owner's thread, and a send queue growing past the send limit
// ends the connection with the error "Send queue limit exceeded".
//
// Sending: while nothing waits to be written, SendData writes the bytes straight to the socket on
// the owner's thread (a non-blocking send) and the AllDataSent report is queued there at once;
// what the socket does not take at once, and every send after it until the send queue has
// drained, goes through the network thread in order.
//
// Reading: a read asks for one chunk (c_receiveSize bytes) unless the last read showed that more
// was waiting (it filled its buffer, or brought more than a chunk): then it asks for up to
// c_largeReceiveSize, so a stream costs one system call per large read. Every read goes into a
// fresh buffer that the engine never touches again once handed over. A read of more than a chunk
// reaches the owner as consecutive chunks of c_receiveSize bytes (the last one shorter), read-only
// views of its buffer (a chunk that is modified gets its own copy first): the chunks that
// successive reads of one chunk each would have returned from the same queued bytes. A read that
// fills at most a quarter of a large buffer, or at most a chunk of it, is first copied into a
// buffer of its own size: a few bytes never hold a large buffer, and no read's buffer holds more
// than four times the bytes of that read (one chunk kept alone still keeps its read's whole
// buffer: a user that keeps small parts of chunks for long copies them, ByteArray::IsView).
//
// Shared with the owner's thread: m_ready (atomic), the guard (its own mutex), the sends handed
// over and the idle socket handle (m_postedMutex); the rest is confined to the network thread
// (m_context checks it).

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "BvNet/AliveCallbackExt.h"
#include "BvNet/HostAddr.h"
#include "BvNet/ITcpSocket.h"
#include "BvNet/ITcpSocketToUser.h"
#include "BvNet/InternalDnsResolver.h"
#include "BvNet/NetThread.h"
#include "BvNet/TcpFlowControl.h"
#include "Utils/AtomicInt.h"
#include "Utils/ByteArray.h"
#include "Utils/SafeRef.h"
#include "Utils/ThreadContextChecker.h"

namespace BvNet
{
    struct TcpAcceptedSocket;

    class TcpSocketImpl : public ITcpSocket
    {
    public:
        static constexpr std::size_t c_receiveSize = 4096;
        static constexpr std::size_t c_largeReceiveSize = std::size_t(64) << 10;

        // A connecting engine: a closed socket, nothing happens until ConnectToHost.
        TcpSocketImpl(ITcpSocketToUser& owner, SocketId id,
                      const boost::shared_ptr<TcpFlowControl>& flow = boost::make_shared<TcpFlowControl>());
        // An accepted engine: connected from the start, reading at once; never reports Connected.
        TcpSocketImpl(ITcpSocketToUser& owner, SocketId id, const TcpAcceptedSocket& accepted,
                      const boost::shared_ptr<TcpFlowControl>& flow);
        ~TcpSocketImpl() override;

        // Owner's thread ("!m_context.Current()" on the network thread).
        void ConnectToHost(const HostAddr& addr) override;  // fatal "!m_ready.Get()" when connected
        void SendData(const Utils::ByteArray& data) override;  // dropped unless ready
        HostAddr LocalHostInf() const override;  // waits for the network thread; empty on error
        HostAddr PeerHostInf() const override;

        // Owner's thread, when it delivers the AllDataSent that SendData queued there: whether it
        // still holds (nothing waits to be written and no drain was reported since).
        bool TakeAtOnceReport();

        // Answered by the owner, not the engine.
        bool IsConnected() const override;  // "No return!"
        SocketId Id() const override;       // "No return!"
        void Disconnect() override;         // "Unimplemented!"

    private:
        using tcp = boost::asio::ip::tcp;

        void StartReceiveNew();
        void OnConnectToHost(const HostAddr& addr);
        void OnResolve(boost::system::error_code error, InternalDnsResolver<tcp>::Iterator entries);
        void DoConnect(std::size_t index);
        void OnConnected(boost::system::error_code error, std::size_t index);
        // Each read goes into the byte array of the record it will be handed over in, made before the
        // read: the array's buffer stays unshared (so setting its size never copies it) and no
        // second array is made for the hand-over.
        void StartReceive(const boost::shared_ptr<SocketData>& chunk);
        void OnDataRead(const boost::system::error_code& error, std::size_t bytes,
                        const boost::shared_ptr<SocketData>& chunk);
        // Gives the owner one read, as chunks of at most c_receiveSize bytes.
        void HandOver(const boost::shared_ptr<SocketData>& read);
        // The buffer of the read after one that brought 'bytes' into 'capacity', with 'room' bytes
        // left below the flow control's receive window.
        static std::size_t NextReadSize(std::size_t bytes, std::size_t capacity, std::size_t room);
        // Reading waits until the owner's thread has taken enough; the resume comes back here.
        void PauseReading();
        // Owner's thread, under m_postedMutex, while idle: writes what the socket takes without
        // waiting; the bytes written.
        std::size_t WriteAtOnce(const Utils::ByteArray& data) const;
        // Lets the owner's thread write directly (when nothing was handed over meanwhile) or not.
        void SetIdle(bool idle);
        // Takes what SendData handed over into the send queue (checking the send limit).
        void OnSendPosted();
        // Writes the whole send queue with one gathering write.
        void SendQueued();
        void OnSendResponse(const boost::system::error_code& error, std::size_t bytes, std::size_t expected);
        void SendErrMsgToOwner(const boost::system::error_code& error);
        void SendErrMsgToOwner(const std::wstring& text, int code);
        HostAddr ReadEndpoint(bool local) const;

        AliveCallbackExt m_guard;
        Utils::ThreadContextChecker m_context;
        boost::shared_ptr<tcp::socket> m_socket;
        const SocketId m_id;
        ITcpSocketToUser& m_owner;
        Utils::AtomicInt m_ready;
        Utils::SafeRef<NetThread> m_thread;
        boost::asio::io_context& m_io;
        InternalDnsResolver<tcp> m_resolver;
        const boost::shared_ptr<TcpFlowControl> m_flow;
        std::mutex m_postedMutex;               // guards the four below, shared with the owner's thread
        std::vector<Utils::ByteArray> m_posted;  // handed to SendData, not yet taken here
        bool m_postScheduled = false;           // an OnSendPosted is on its way
        int m_idleFd = -1;  // the socket while connected with nothing to write, else -1
        unsigned m_drains = 0;  // times the socket became idle on the network thread
        bool m_atOnceReportQueued = false;  // owner's thread: an AllDataSent of SendData waits there
        unsigned m_atOnceDrains = 0;        // owner's thread: m_drains when it was queued
        std::vector<Utils::ByteArray> m_taking;     // what OnSendPosted works through
        std::vector<Utils::ByteArray> m_sendQueue;  // taken here, waiting for the write under way
        std::size_t m_sendBytes = 0;  // queued and being written
        bool m_sending = false;
        std::size_t m_readSize = c_receiveSize;  // the buffer of the next read
        std::vector<tcp::endpoint> m_targets;  // the connect candidates, in resolver order
        HostAddr m_peer;                       // taken once, at connect or accept
    };
}
