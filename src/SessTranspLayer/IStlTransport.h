#pragma once
// The packet transport below a session and the session's side of it.
//
// IStlTransport is implemented by the transport and called by the session engine on its thread.
// Send carries one piece of at most the connection's maxPacketSize bytes; pieces arrive in order
// and each one separately (as one chunk, or as consecutive chunks of its own). Send returns
// nothing and never calls back: a failure reaches the engine later through OnError.
// RoomForOwnPacket tells whether a packet of the engine's own that can wait (a ping, a connect
// attempt) should go now: a link whose pieces wait to be taken keeps the rest of its room for the
// packets that cannot wait. A transport without such a limit always has room. A transport that
// has said no calls OnRoomForOwnPacket once it may have room again (more often costs only the
// engine's look), and the packet that waited goes then. A client whose pings find no room for the
// server's whole ping watch ends its session (dcPingWithheld).
//
// IStlTransport2Owner is implemented by the engine; the transport calls it on the engine's thread
// from its own event handling, never from inside the engine's call to Send. The engine registers
// once, while it is constructed, and must outlive the transport's deliveries.

#include <string>

#include "Utils/IBasicInterface.h"

namespace Utils { class ByteArray; }

namespace SessTranspLayer
{
    class IStlTransport2Owner : public Utils::IBasicInterface
    {
    public:
        virtual void OnConnected() = 0;                                // the transport carries data again
        virtual void OnDataReceived(const Utils::ByteArray& data) = 0;  // one chunk, never empty
        virtual void OnError(const std::wstring& text) = 0;             // failed or lost its link
        virtual void OnRoomForOwnPacket() {}                            // RoomForOwnPacket may say yes again
    };

    class IStlTransport : public Utils::IBasicInterface
    {
    public:
        virtual bool IsConnected() const = 0;
        virtual void SetUser(IStlTransport2Owner& user) = 0;
        virtual void Send(const Utils::ByteArray& piece) = 0;
        virtual bool RoomForOwnPacket() const { return true; }
    };
}
