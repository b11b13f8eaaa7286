#pragma once
// Helpers of the networking tests: bounded waits, running code on a message thread, users that
// record the events they receive, and plain POSIX peers on the IPv4 loopback address.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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

    inline std::string Text(const Utils::ByteArray& data)
    {
        if (data.IsNull() || data.Size() == 0)
            return std::string();
        return std::string(reinterpret_cast<const char*>(data.GetData()), data.Size());
    }

    inline Utils::ByteArray Bytes(const std::string& text) { return Utils::ByteArray(text.data(), text.size()); }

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
                m_chunks.push_back({data->m_id, data->m_peer.Host(), data->m_peer.Port(), Text(data->m_data)});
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
        bool WaitReceived(std::size_t n) const
        {
            return WaitFor([this, n]() { return ReceivedSize() >= n; });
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

        int Connections() const { std::lock_guard<std::mutex> l(m_mutex); return m_connections; }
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

    // ---- plain POSIX sockets on 127.0.0.1 ----

    class Fd
    {
    public:
        explicit Fd(int fd = -1) : m_fd(fd) {}
        Fd(Fd&& other) noexcept : m_fd(other.Release()) {}
        Fd& operator=(Fd&& other) noexcept
        {
            Close();
            m_fd = other.Release();
            return *this;
        }
        ~Fd() { Close(); }

        int Get() const { return m_fd; }
        bool Valid() const { return m_fd >= 0; }
        int Release()
        {
            const int fd = m_fd;
            m_fd = -1;
            return fd;
        }
        void Close()
        {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
        }
        // Closes with a reset (RST) instead of an orderly shutdown.
        void Reset()
        {
            if (m_fd < 0)
                return;
            linger l{1, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
            Close();
        }

    private:
        int m_fd;
    };

    inline sockaddr_in Loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    inline int LocalPort(int fd)
    {
        sockaddr_in a{};
        socklen_t len = sizeof(a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }

    // A listening TCP socket on 127.0.0.1 with a port the system chose.
    inline Fd ListenLoopback(int backlog = 64)
    {
        Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in a = Loopback(0);
        if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd.Get(), backlog) != 0)
            return Fd();
        return fd;
    }

    // A UDP socket bound to 127.0.0.1 with a port the system chose.
    inline Fd UdpLoopback()
    {
        Fd fd(::socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in a = Loopback(0);
        if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
            return Fd();
        return fd;
    }

    inline bool Readable(int fd, int timeoutMs)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1;
    }

    inline Fd AcceptWithin(int listenFd, int timeoutMs = 10000)
    {
        if (!Readable(listenFd, timeoutMs))
            return Fd();
        return Fd(::accept(listenFd, nullptr, nullptr));
    }

    inline Fd ConnectLoopback(int port)
    {
        Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in a = Loopback(port);
        if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
            return Fd();
        return fd;
    }

    inline bool SendAll(int fd, const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads until 'n' bytes came, the peer closed, or the time ran out.
    inline std::string RecvUpTo(int fd, std::size_t n, int timeoutMs = 10000)
    {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buf[8192];
        while (out.size() < n)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Readable(fd, static_cast<int>(left.count())))
                break;
            const ssize_t got = ::recv(fd, buf, sizeof(buf), 0);
            if (got <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(got));
        }
        return out;
    }

    // Writes 'bytes' without blocking for as long as the receiver takes them; stops when a write
    // could not proceed for 'stallMs' (the receiver stopped reading) or everything was written.
    // Returns how much was written.
    inline std::size_t SendUntilStalled(int fd, const std::string& bytes, int stallMs = 500)
    {
        std::size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
            {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                break;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, stallMs) != 1)
                break;
        }
        return done;
    }

    // True when the peer closed the connection (end of file or reset) within the time.
    inline bool PeerClosed(int fd, int timeoutMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buf[4096];
        while (std::chrono::steady_clock::now() < end)
        {
            if (!Readable(fd, 50))
                continue;
            const ssize_t got = ::recv(fd, buf, sizeof(buf), 0);
            if (got <= 0)
                return true;
        }
        return false;
    }

    inline std::string RecvDatagram(int fd, int timeoutMs = 10000, std::size_t max = 65536)
    {
        if (!Readable(fd, timeoutMs))
            return "<none>";
        std::string buf(max, '\0');
        const ssize_t got = ::recv(fd, &buf[0], buf.size(), 0);
        if (got < 0)
            return "<error>";
        buf.resize(static_cast<std::size_t>(got));
        return buf;
    }
}
