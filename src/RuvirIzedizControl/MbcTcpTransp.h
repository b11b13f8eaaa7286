#pragma once
// Media-bridge transports over local TCP (the leg to the media module): bytes go unframed; the one
// control element is the close marker, a received chunk of exactly the 17 bytes
// "TcpTranspCmd Disc" as one socket read returned it (with other bytes, or split, it is data).
//
// CreateTcpServerTransp listens on 127.0.0.1 (port 0: chosen by the system, written to *address)
// and serves one connection at a time: a further one, and any peer that is not a loopback address,
// is closed at once; after a connection ends the next one is accepted. A connection dropped as it
// is accepted (its peer could not be read) is logged as a warning. A failed listen (no
// descriptor left, among others) is reported as FatalError "Can't listen: <step>: <the system's
// reason>" after the factory has returned; nothing raises. CreateTcpClientTransp connects to
// an address. Both can hold received data (HoldReceive: the peer meets TCP's back-pressure; the
// server's hold applies to its next connection too). Both follow the transport contract (MbcTransport.h): they live on the calling
// message thread and report every change by a posted message or a socket callback.

#include <memory>

#include "RuvirIzedizControl/MbcTransport.h"
#include "Utils/ByteArray.h"

namespace BvLogV2 { class Log; }
namespace BvNet { class HostAddr; }

namespace RuvirIzedizControl
{
    class ModulePeer;

    // The 17 ASCII bytes "TcpTranspCmd Disc".
    extern const Utils::ByteArray c_TcpTranspCmdDisc;

    // With 'modulePeer' only the media module is served (ModulePeer.h): any other connection is
    // closed at once with a warning naming its uid and pid where the system tells them, and the
    // server goes on waiting; the check is made as each connection is taken.
    std::unique_ptr<IMbcTransp> CreateTcpServerTransp(BvLogV2::Log& log, int port, IMbcTranspEvents& events,
                                                      BvNet::HostAddr* address,
                                                      std::shared_ptr<const ModulePeer> modulePeer = nullptr);

    std::unique_ptr<IMbcTransp> CreateTcpClientTransp(BvLogV2::Log& log, const BvNet::HostAddr& address,
                                                      IMbcTranspEvents& events);

    // Whether a peer's address is a loopback address (127.0.0.0/8, ::1, or 127.x mapped into IPv6).
    bool IsLoopbackPeer(const BvNet::HostAddr& peer);

    // What the server transport does with a new connection: refuses a peer that is not a loopback
    // address (closes it with a warning record), ignores a further one while it serves a
    // connection (closes it), serves the rest.
    enum class NewPeerAction { Refuse, Ignore, Serve };
    NewPeerAction ActionForNewPeer(const BvNet::HostAddr& peer, bool haveConnection);
}
