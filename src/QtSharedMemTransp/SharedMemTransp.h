#pragma once
// A byte-stream transport between two processes of one machine through one named shared-memory
// segment with two rings (layout in SharedMemSegment.h). The server creates the segment, one
// client attaches to it; each side writes its own ring and reads the other's. Nothing moves
// without polling: a periodic timer on each side pushes queued bytes, delivers received bytes and
// watches the peer's tick in the header (frozen longer than discTimeoutMs: "Disc timeout"; the
// attached word withdrawn: "Disc by header value").
//
// CreateServer / CreateClient run on the caller's message thread, which becomes the transport's
// thread: every call is made there and every event is delivered there, from a message the
// transport posts to itself, never from inside CreateServer, CreateClient, GetStatus or Send. Both
// always return an object; a failure shows as its status and a StateChanged event. The caller
// owns the transport and destroys it on its thread, outside the callback (post to itself first);
// destruction withdraws the attached word for the peer and raises nothing.
//
// States: Initial -> Connected (the server when a client attaches, the client at once) ->
// Disconnected (peer gone or timed out) or Error (failure, bad segment, send queue limit, Send in
// a wrong state); the last two are final: a transport never connects twice.

#include <memory>
#include <string>

#include <boost/function.hpp>
#include <boost/variant.hpp>

#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"

namespace QtSharedMemTransp
{
    struct Status
    {
        enum State : int
        {
            Initial = 0,
            Connected = 1,
            Disconnected = 2,
            Error = 3,
        };

        State state = Initial;
        std::wstring text;  // reason of the last change; empty for Initial and Connected
    };

    // "Initial", "Connected", "Disconnected", "Error"; an empty text for any other value.
    const char* StateName(Status::State state);

    namespace EventKind
    {
        struct None {};           // never raised
        struct StateChanged {};   // the status changed: read GetStatus()
        struct SendBuffEmpty {};  // after accepted sends, every queued byte is in the ring now
        struct Data               // bytes a poll found in the receive ring, all of them
        {
            Utils::ByteArray data;
        };
    }

    // The event variant, in this order: None, StateChanged, SendBuffEmpty, Data.
    struct Event : boost::variant<EventKind::None, EventKind::StateChanged, EventKind::SendBuffEmpty, EventKind::Data>
    {
        using None = EventKind::None;
        using StateChanged = EventKind::StateChanged;
        using SendBuffEmpty = EventKind::SendBuffEmpty;
        using Data = EventKind::Data;
        using Base = boost::variant<None, StateChanged, SendBuffEmpty, Data>;

        Event() = default;
        Event(const None& e) : Base(e) {}
        Event(const StateChanged& e) : Base(e) {}
        Event(const SendBuffEmpty& e) : Base(e) {}
        Event(const Data& e) : Base(e) {}
    };

    struct ProfileBase
    {
        std::wstring name;                                // the segment's key; never empty
        boost::function<void (const Event&)> callback;    // must be set
        int pollIntervalMs = 50;
        int discTimeoutMs = 1000;
        double sendQueueFactor = 8.0;                     // queue bound: send ring size times this
    };

    struct ServerProfile : ProfileBase
    {
        int srvToCliSize = 16384;  // S1, rounded up to a multiple of 4
        int cliToSrvSize = 16384;  // S2
    };

    // The ring sizes come from the segment's header.
    struct ClientProfile : ProfileBase
    {
    };

    class ITransp : public Utils::IBasicInterface
    {
    public:
        virtual Status GetStatus() const = 0;
        // Queues the bytes (shared, not copied) and writes what fits into the send ring at once,
        // the rest at the next polls. Outside Connected: Error "Sending data in a wrong state
        // '<state>'"; more than the queue bound waiting: Error "send queue limit".
        virtual void Send(const Utils::ByteArray& data) = 0;
    };

    // Both sides use only a segment that is this user's own: owned and made by the effective user,
    // with no access for group or others (SegmentAccess.h); any other segment of the name is
    // refused with a reason that names its owner, maker and mode, and is left as it is. No system
    // semaphore is used.

    // Creates the segment (S1 + S2 + 40 bytes, owner-only); one of this user's left behind by a
    // killed process is removed and made again. Status Initial until a client attaches; Error
    // "unable to create memory, name '<name>': <reason>" when it cannot be made or the name holds a
    // segment not this user's own, "bad ring sizes <S1> and <S2>" for sizes below 2.
    std::unique_ptr<ITransp> CreateServer(const ServerProfile& profile);

    // Attaches to the segment and checks its header; Connected at once. Error "unable to attach to
    // memory, name '<name>': <reason>" (no segment, or not this user's own), "wrong magic", or the
    // reason the header or a ring position is unfit, or "segment already has a client".
    std::unique_ptr<ITransp> CreateClient(const ClientProfile& profile);
}
