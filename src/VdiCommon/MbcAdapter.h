#pragma once
// The channel adapter: a media-bridge transport (RuvirIzedizControl::IMbcTransp) over a low-level
// packet transport (ILowLevelTransport.h; in the plug-in the VMware channel driver). It runs one
// session of the session transport layer over the packets and hands the session's payload and
// state to its owner: a reliable byte pipe with a state.
//
// The session is made at the first channel-up event with the channel's packet size (bounded by the
// cap and by the raw config.ini key "MbcAdapterMaxPacketSize", read at every channel event; a
// value below a session header, 32, negative ones too, is logged and ignored),
// replaced when a later channel-up brings another size, and kept otherwise. After the session ends
// the adapter reconnects when its owner asked for a restart (Disconnect(true)) or always with
// auto-reconnect, waiting 50, 100, 250, 500, 1000, 3000, then 12000 ms (repeating); a connect
// starts the waits over. Received packets may pass the packet-loss emulator ("MbcAdapterLoss").
// Back-pressure: the adapter counts the packets whose result has not come back and their bytes
// (SendBacklog.h: what may wait is what the host needs at the link's present pace); SendRoomFor
// tells the owner how much of its data fits once cut into packets (a session header and the data,
// in packets of the channel's size) and begins a full period when not all of it does;
// SendBacklogFull() is true while full, and the owner hears OnSendBacklogDrained once the
// backlog says the hold ends: results brought it down, or a step of its start's ramp or of a
// stall's probe let more wait (the checks are due when SendBacklog::StallCheckIn says). Each
// change of what may wait is logged at Info, at most one line a second (LogRate.h); a probe that
// goes past what the link carries before a ping's reply is due gets a Warning, once, and so does
// what waits past that for a second at the rate the link shows (a link that fell). A host that
// completes no write for 10 s while writes wait gets a Warning, then at most one a minute
// (HostQuietWatch.h). The checks are timers on the adapter's thread, read against the process's
// tick (which tests drive).
// The adapter itself never holds or refuses a packet; the session asks RoomForOwnPacket before a
// ping or a connect attempt, which it withholds while the count is at the ceiling kept for the
// packets that cannot wait (pong, disconnect, data already handed over), and is told after every
// result that leaves room, so that what it withheld goes at once.
// A Failed result marks the channel failed (the session ends with a transport error; the results
// refused after it change nothing); when it came while writes waited at the host (the driver's list
// was full), the channel carries data again once the host is down to the low-water mark and 1.5 s
// have passed since the failure on the steady clock (the peer's fragmentation time-out drops what
// the refused writes left incomplete; a timer that fires early waits for the rest): the session is
// told the transport is connected again, as after the channel's own connected event, and its first
// connect goes twice (the peer may still hold the old session).
//
// Threads: CreateTransport runs on env.m_thread, which the adapter, its session and its low-level
// transport live on; every call and event happens there. A state change caused by a session event
// is announced to the owner from inside that event (the owner may read GetState() there); a
// FatalError at creation is announced from a posted message. Destroy the adapter outside its own
// callbacks.

#include <cstddef>
#include <memory>

#include <boost/optional.hpp>

#include "RuvirIzedizControl/MbcTransport.h"
#include "VdiCommon/ILowLevelTransport.h"

namespace AppUtils { class AppConfig; }
namespace BvLogV2 { class Log; }
namespace iCore { class MsgThread; }

namespace VdiCommon
{
    struct MbcAdapterEnv
    {
        iCore::MsgThread& m_thread;  // the adapter's thread; CreateTransport must run on it
        BvLogV2::Log& m_log;         // parent of the adapter's log "MbcAdapter"
        bool m_isServer;             // the session's role: false client, true server
        RuvirIzedizControl::IMbcTranspEvents& m_events;
        LlCreateFn m_createFn;       // must be set; may return null (FatalError)
        boost::optional<std::size_t> m_packetSizeCap;
        bool m_autoReconnect;        // reconnect after every end of the session
        // Whose raw keys are read; null: the process-wide configuration.
        const AppUtils::AppConfig* m_config = nullptr;
    };

    // Never null. Fatal "env.m_createFn" when the create function is empty.
    std::unique_ptr<RuvirIzedizControl::IMbcTransp> CreateTransport(const MbcAdapterEnv& env);
}
