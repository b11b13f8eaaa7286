#pragma once
// What sockets hand their users: the socket's identity, a received chunk or datagram, an error.
// Shared between threads as immutable records (boost::shared_ptr).

#include <string>

#include "BvNet/HostAddr.h"
#include "Utils/ByteArray.h"

namespace BvNet
{
    // The identity part of a user-thread socket object; the address of this part is the socket's
    // id. Engines copy the pointer into every event and never dereference it.
    class SocketIdBase
    {
    protected:
        SocketIdBase() = default;
        ~SocketIdBase() = default;
    };

    using SocketId = const SocketIdBase*;

    struct SocketData
    {
        SocketData(SocketId id, const HostAddr& peer, const Utils::ByteArray& data)
            : m_id(id), m_peer(peer), m_data(data)
        {
        }

        SocketId m_id;
        HostAddr m_peer;
        Utils::ByteArray m_data;
    };

    struct SocketError
    {
        SocketError(SocketId id, const std::wstring& text, int code) : m_id(id), m_text(text), m_code(code) {}

        SocketId m_id;
        std::wstring m_text;
        int m_code;
    };
}
