#pragma once
// The network layer's sockets are close-on-exec from the start, so a program the host's process
// starts (on any of its threads, at any moment) never inherits one, and they sit above the
// standard streams' numbers, which the host may have closed. asio opens and accepts without the
// mark: OpenCloseOnExec opens a socket with it and hands it to asio; AcceptCloseOnExec accepts
// with it. Called where the socket is used (the network thread).

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

#include <boost/system/error_code.hpp>

#include "Platform/StreamSlots.h"

namespace BvNet
{
    // Opens 'socket' (an asio socket or acceptor that is not open) for the protocol; the error
    // asio's own open would give.
    template <class Socket, class Protocol>
    void OpenCloseOnExec(Socket& socket, const Protocol& protocol, boost::system::error_code& error)
    {
        const int fd = Platform::AboveStandardStreams(
            ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol()));
        if (fd < 0)
        {
            error.assign(errno, boost::system::system_category());
            return;
        }
        socket.assign(protocol, fd, error);
        if (error)
            ::close(fd);
    }

    // Takes one pending connection of a listening 'acceptor' into 'socket' (not open) and its
    // peer's address into 'peer'. The acceptor is non-blocking: would_block (EAGAIN) when none is
    // pending, as a peer that gave up before it was taken leaves none.
    template <class Acceptor, class Socket, class Endpoint>
    void AcceptCloseOnExec(Acceptor& acceptor, Socket& socket, Endpoint& peer, boost::system::error_code& error)
    {
        socklen_t size = static_cast<socklen_t>(peer.capacity());
        int fd = -1;
        do
            fd = ::accept4(acceptor.native_handle(), peer.data(), &size, SOCK_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        fd = Platform::AboveStandardStreams(fd);
        if (fd < 0)
        {
            error.assign(errno, boost::system::system_category());
            return;
        }
        peer.resize(size);
        socket.assign(peer.protocol(), fd, error);
        if (error)
            ::close(fd);
    }
}
