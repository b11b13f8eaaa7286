#pragma once
// Helpers of the networking tests: bounded waits, running code on a message thread, users that
// record the events they receive; plain POSIX peers on the IPv4 loopback address and the byte
// texts come from TestSupport.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "BvNet/ITcpServerToUser.h"
#include "BvNet/NetThread.h"
#include "BvNet/ITcpSocketToUser.h"
#include "BvNet/IUdpSocketToUser.h"
#include "BvNet/SocketTypes.h"
#include "BvNet/TcpSocket.h"
#include "TestSupport/ByteText.h"
#include "TestSupport/LoopbackSockets.h"
#include "TestSupport/MsgThreadHelpers.h"
#include "TestSupport/WaitHelpers.h"
#include "Utils/ByteArray.h"
#include "Utils/SafeRef.h"
#include "iCore/MsgThread.h"

namespace NetTest
{
    using TestSupport::c_waitLimit;
    using TestSupport::Flush;
    using TestSupport::Gate;
    using TestSupport::OnThread;
    using TestSupport::WaitFor;

    using TestSupport::AcceptWithin;
    using TestSupport::Bytes;
    using TestSupport::ConnectLoopback;
    using TestSupport::Fd;
    using TestSupport::ListenLoopback;
    using TestSupport::LocalPort;
    using TestSupport::Loopback;
    using TestSupport::PeerClosed;
    using TestSupport::Readable;
    using TestSupport::RecvDatagram;
    using TestSupport::RecvUpTo;
    using TestSupport::SendAll;
    using TestSupport::SendUntilStalled;
    using TestSupport::Text;
    using TestSupport::UdpLoopback;

    // Holds the network thread inside one handler until released (or destroyed), so work posted
    // meanwhile queues up behind it.
    class NetThreadHold
    {
    public:
        explicit NetThreadHold(Utils::SafeRef<BvNet::NetThread> t = BvNet::NetThread::Instance())
            : m_gate(boost::make_shared<Gate>()), m_held(boost::make_shared<std::atomic<bool>>(false))
        {
            boost::shared_ptr<Gate> gate = m_gate;
            boost::shared_ptr<std::atomic<bool>> held = m_held;
            boost::asio::post(t->GetIoService(), [gate, held]() {
                held->store(true);
                gate->Wait();
            });
            WaitFor([held]() { return held->load(); });
        }
        ~NetThreadHold() { Release(); }
        NetThreadHold(const NetThreadHold&) = delete;
        NetThreadHold& operator=(const NetThreadHold&) = delete;

        void Release() { m_gate->Open(); }

    private:
        boost::shared_ptr<Gate> m_gate;
        boost::shared_ptr<std::atomic<bool>> m_held;
    };

    // Whether the peer at the other end of 'fd' has taken everything sent on it into its receive
    // queue (nothing unsent or unacknowledged is left), waiting for it within the limit.
    inline bool WaitTakenByPeer(int fd)
    {
        return WaitFor([fd]() {
            int queued = -1;
            return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued == 0;
        });
    }

    // A pattern of n bytes that shows order: byte i is i mod 251.
    inline std::string Pattern(std::size_t n, std::size_t offset = 0)
    {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            s[i] = static_cast<char>((i + offset) % 251);
        return s;
    }

    // Records the events of a TCP socket; the events run on the socket's thread, the test reads
    // from its own thread.
    class TcpUser : public BvNet::ITcpSocketToUser, public Utils::SafeRefServer
    {
    public:
        struct Chunk
        {
            BvNet::SocketId id;
            std::string host;
            int port;
            std::string bytes;
            boost::shared_ptr<BvNet::SocketData> data;  // kept: its bytes must never change
        };

        void Connected(BvNet::SocketId id) override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back("connected");
            m_connectedId = id;
            if (m_onConnected)
                m_onConnected();
        }

        void AllDataSent(BvNet::SocketId) override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back("sent");
        }

        void ReceiveData(boost::shared_ptr<BvNet::SocketData> data) override
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_events.push_back("data");
                m_chunks.push_back({data->m_id, data->m_peer.Host(), data->m_peer.Port(), Text(data->m_data), data});
                m_received += Text(data->m_data);
            }
            if (m_onData)
                m_onData();
        }

        void Error(boost::shared_ptr<BvNet::SocketError> error) override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back("error");
            m_errors.push_back(*error);
            if (m_socket != nullptr)
                m_connectedAtError.push_back(m_socket->IsConnected());
        }

        std::vector<std::string> Events() const { std::lock_guard<std::mutex> l(m_mutex); return m_events; }
        std::vector<Chunk> Chunks() const { std::lock_guard<std::mutex> l(m_mutex); return m_chunks; }
        std::vector<BvNet::SocketError> Errors() const { std::lock_guard<std::mutex> l(m_mutex); return m_errors; }
        std::string Received() const { std::lock_guard<std::mutex> l(m_mutex); return m_received; }
        std::vector<bool> ConnectedAtError() const { std::lock_guard<std::mutex> l(m_mutex); return m_connectedAtError; }
        BvNet::SocketId ConnectedId() const { std::lock_guard<std::mutex> l(m_mutex); return m_connectedId; }
        std::size_t Count(const std::string& event) const
        {
            std::lock_guard<std::mutex> l(m_mutex);
            std::size_t n = 0;
            for (const auto& e : m_events)
                n += e == event ? 1 : 0;
            return n;
        }
        bool WaitEvent(const std::string& event, std::size_t n = 1) const
        {
            return WaitFor([this, &event, n]() { return Count(event) >= n; });
        }
        std::size_t ReceivedSize() const { std::lock_guard<std::mutex> l(m_mutex); return m_received.size(); }
        // Waits until n bytes came in all. The limit is on each wait for more, not on the whole:
        // tens of MiB on a loaded machine still arrive while they keep coming.
        bool WaitReceived(std::size_t n) const
        {
            for (std::size_t seen = ReceivedSize(); seen < n; seen = ReceivedSize())
            {
                if (!WaitFor([this, seen]() { return ReceivedSize() > seen; }))
                    return false;
            }
            return true;
        }

        // Set on the socket's thread before events can come.
        BvNet::TcpSocket* m_socket = nullptr;
        std::function<void ()> m_onConnected;
        std::function<void ()> m_onData;  // after each chunk, outside the lock

    private:
        mutable std::mutex m_mutex;
        std::vector<std::string> m_events;
        std::vector<Chunk> m_chunks;
        std::vector<BvNet::SocketError> m_errors;
        std::vector<bool> m_connectedAtError;
        std::string m_received;
        BvNet::SocketId m_connectedId = nullptr;
    };

    // Keeps the sockets a server hands over (adopting them with 'user' unless told to drop them).
    class ServerUser : public BvNet::ITcpServerToUser, public Utils::SafeRefServer
    {
    public:
        explicit ServerUser(TcpUser* user = nullptr) : m_user(user) {}

        void NewConnection(boost::shared_ptr<BvNet::TcpSocket> socket) override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_connections;
            m_connectedAtArrival.push_back(socket->IsConnected());
            if (m_drop || m_user == nullptr)
                return;
            socket->SetUser(Utils::SafeRef<BvNet::ITcpSocketToUser>(m_user));
            m_sockets.push_back(socket);
        }

        void ServerError(BvNet::TcpError error) override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_errors.push_back(error);
        }

        void ConnectionDropped(BvNet::TcpError error) override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_dropped.push_back(error);
        }

        int Connections() const { std::lock_guard<std::mutex> l(m_mutex); return m_connections; }
        std::vector<BvNet::TcpError> Dropped() const { std::lock_guard<std::mutex> l(m_mutex); return m_dropped; }
        std::vector<BvNet::TcpError> Errors() const { std::lock_guard<std::mutex> l(m_mutex); return m_errors; }
        std::vector<bool> ConnectedAtArrival() const { std::lock_guard<std::mutex> l(m_mutex); return m_connectedAtArrival; }
        boost::shared_ptr<BvNet::TcpSocket> Socket(std::size_t i) const { std::lock_guard<std::mutex> l(m_mutex); return m_sockets.at(i); }
        std::size_t SocketCount() const { std::lock_guard<std::mutex> l(m_mutex); return m_sockets.size(); }
        // On the server's thread: the sockets go there.
        void DropSockets() { std::lock_guard<std::mutex> l(m_mutex); m_sockets.clear(); }

        std::atomic<bool> m_drop{false};

    private:
        TcpUser* m_user;
        mutable std::mutex m_mutex;
        int m_connections = 0;
        std::vector<BvNet::TcpError> m_errors;
        std::vector<BvNet::TcpError> m_dropped;  // accepted, dropped as its peer could not be read
        std::vector<bool> m_connectedAtArrival;
        std::vector<boost::shared_ptr<BvNet::TcpSocket>> m_sockets;
    };

    class UdpUser : public BvNet::IUdpSocketToUser, public Utils::SafeRefServer
    {
    public:
        struct Datagram
        {
            std::string host;
            int port;
            std::string bytes;
        };

        void ReceiveData(boost::shared_ptr<BvNet::SocketData> data) override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_datagrams.push_back({data->m_peer.Host(), data->m_peer.Port(), Text(data->m_data)});
        }

        void SocketErrorOccur(boost::shared_ptr<BvNet::SocketError> error) override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_errors.push_back(*error);
        }

        std::vector<Datagram> Datagrams() const { std::lock_guard<std::mutex> l(m_mutex); return m_datagrams; }
        std::vector<BvNet::SocketError> Errors() const { std::lock_guard<std::mutex> l(m_mutex); return m_errors; }
        bool WaitDatagrams(std::size_t n) const { return WaitFor([this, n]() { return Datagrams().size() >= n; }); }
        bool WaitErrors(std::size_t n) const { return WaitFor([this, n]() { return Errors().size() >= n; }); }

    private:
        mutable std::mutex m_mutex;
        std::vector<Datagram> m_datagrams;
        std::vector<BvNet::SocketError> m_errors;
    };
}
