#pragma once
// Plain POSIX peers on the IPv4 loopback address for tests of anything that talks over sockets:
// an owning descriptor, listening, connecting, bounded sends and receives, and UDP collectors.
// Every wait is bounded; none of them lets time decide a result.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace TestSupport
{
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

    // Reads until 'n' bytes came, the peer closed, or nothing came for 'timeoutMs'. The limit is
    // on each wait for more, not on the whole: a long transfer on a loaded machine still ends
    // when it keeps coming, and a stalled one ends after the limit.
    inline std::string RecvUpTo(int fd, std::size_t n, int timeoutMs = 10000)
    {
        std::string out;
        char buf[8192];
        while (out.size() < n)
        {
            if (!Readable(fd, timeoutMs))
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
