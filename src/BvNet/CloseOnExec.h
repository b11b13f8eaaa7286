#pragma once
// The network layer's sockets are marked close-on-exec, so a program the host's process starts
// does not inherit them. asio opens and accepts without the mark: OpenCloseOnExec opens a socket
// with it (in one step, no window for a fork) and hands it to asio; MarkCloseOnExec marks one asio
// accepted. Called where the socket is used (the network thread).

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/system/error_code.hpp>

namespace BvNet
{
    // Opens 'socket' (an asio socket or acceptor that is not open) for the protocol; the error
    // asio's own open would give.
    template <class Socket, class Protocol>
    void OpenCloseOnExec(Socket& socket, const Protocol& protocol, boost::system::error_code& error)
    {
        const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
        if (fd < 0)
        {
            error.assign(errno, boost::system::system_category());
            return;
        }
        socket.assign(protocol, fd, error);
        if (error)
            ::close(fd);
    }

    inline void MarkCloseOnExec(int fd)
    {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}
