#pragma once
// VdiCommon::SendBacklog: the packets handed to a low-level transport whose result has not come
// back yet (the writes waiting at the host, and the results on their way), and when the owner is
// to hold data back (a hold: the backlog is Full).
//
// What is measured: the writes waiting (count) and their bytes; the pace at which the host
// completes bytes (CompletionPace: the mean of its last windows; the bound is 2 s of it, never
// below 256 KiB); and, learnt from evidence, the host's batch: the count at which a host that
// completed nothing took a burst of results once more writes were let wait.
//
// | state | the hold begins | the hold ends | why |
// |---|---|---|---|
// | first marks | more than 512 wait, or more bytes than the bound | down to 256 and a quarter of the bound free (at the floor: no more than a batching client keeps, 150 writes of 1600 bytes) | 512 keeps the driver's guard (1000) far; the bound keeps a ping's answer within the session's 8 s time-out on every link of 32 KB/s and up |
// | stall: held, no result for 100 ms | a probe: the mark goes to 977, the hold ends. Not while the link's known pace is what holds (no room for another packet below the bound: more waiting brings nothing), nor again before a result | | a link of 32 KB/s completes a write within 50 ms; a host silent for twice that while held completes in batches, or paused |
// | probe | more than 977 wait, or (pace known) bytes over the bound | at a result | raising only while it brings results |
// | probe, a burst (8 results within 50 ms of the first) | | the batch is learnt: the count at the first result | a host that batches completes soon after more wait |
// | probe, no burst: results at a pace, or no result for 100 ms after its last write | back to the marks before, the hold by them (the first results after it are still watched: a burst teaches the batch) | | a slow or paused link completes at its own pace whatever waits: no more waits than its bound |
// | batch N learnt | more than max(512, N + N/8) wait (at most 977); bytes over the bound only above N (a host that took a burst carries 256 KB/s or more: 977 writes within the 8 s time-out; a bound from the pace it showed while it waited for N would starve it) | down to max(256, N - 1), and below N or a quarter of the bound free | a host that completes once N wait runs at the channel's speed with N and a margin waiting |
// | the owner's own packets that can wait (ping, connect) | go only below 980 (three above the top mark) | | three pings keep a session through a 30 s freeze; the rest of the driver's room is kept for packets that cannot wait; the driver's 1000 stays the last guard |
//
// The batch is learnt once (it stays while the backlog lives; a later burst at a higher count
// raises it). A host that waits for more than 977 writes is not served. Nothing is refused here:
// the backlog only advises the owner (the channel adapter, which reports it to the bridge). Times
// are the caller's millisecond ticks (wrapping differences are fine).
//
// Plain value; used on one thread (the adapter's).

#include <cstddef>
#include <cstdint>

#include "VdiCommon/CompletionPace.h"

namespace VdiCommon
{
    class SendBacklog
    {
    public:
        static constexpr std::size_t c_highWater = 512;
        static constexpr std::size_t c_lowWater = 256;
        static constexpr std::size_t c_ownPacketCeiling = 980;
        // Below the ceiling, room for the owner's own packets while data waits at the probe's mark:
        // pings go every 12 s and the peer's watch is 20 s, so three keep a session through a host
        // frozen for 30 s; a connect to a peer that may hold a stale session goes twice.
        static constexpr std::size_t c_ownPacketsKept = 3;
        static constexpr std::size_t c_topMark = c_ownPacketCeiling - c_ownPacketsKept;  // the probe's mark
        static constexpr std::uint32_t c_stallMs = 100;   // held without a result this long: a stall
        static constexpr std::uint32_t c_probeMs = 100;   // a probe with no result this long: nothing came
        static constexpr std::uint32_t c_burstMs = 50;    // a burst: c_burstWrites results within this
        static constexpr std::size_t c_burstWrites = 8;

        // What a step changed (a set of these bits).
        enum Turn : unsigned
        {
            None = 0,
            Began = 1,     // a hold began
            Ended = 2,     // a hold ended
            Raised = 4,    // a probe began: the mark went to c_topMark
            Lowered = 8,   // a probe brought no burst: the marks before it hold again
            Learnt = 16,   // a probe brought a burst: the marks of the batch learnt hold
        };

        // A packet of 'bytes' went to the transport at 'now': Began or None.
        unsigned Sent(std::uint32_t now, std::size_t bytes = 0);
        // A packet's result came at 'now': Ended, Learnt, Lowered, a set of them, or None.
        unsigned Answered(std::uint32_t now);
        // The owner has more to send than Room() at 'now': the hold begins. Began, or None when it
        // already was.
        unsigned Hold(std::uint32_t now);
        // The owner's check, while Full() or Probing(), at the time StallCheckIn told: Raised |
        // Ended (a probe began), Lowered with Began or not (a probe brought nothing), or None.
        unsigned Stall(std::uint32_t now);
        // While Full() or Probing(): the milliseconds after 'now' at which Stall is next due.
        std::uint32_t StallCheckIn(std::uint32_t now) const;

        bool Full() const { return m_full; }
        bool Probing() const { return m_probe; }
        std::size_t HoldMark() const { return m_mark; }
        // The batch learnt; 0 until one is.
        std::size_t Batch() const { return m_batch; }
        // The packets of at most 'packetBytes' that may go before the hold begins (the count's
        // mark passed, or the time bound's bytes where it holds); 0 while full. 0 bytes: by the
        // count alone.
        std::size_t Room(std::size_t packetBytes = 0) const;
        std::size_t Count() const { return m_count; }
        // Whether a packet of the owner's own that can wait should go now.
        bool RoomForOwnPacket() const { return m_count < c_ownPacketCeiling; }
        const CompletionPace& Pace() const { return m_pace; }

    private:
        unsigned Begin(std::uint32_t now);
        unsigned BeginIfOver(std::uint32_t now) { return Over() ? Begin(now) : None; }
        unsigned WatchResult(std::uint32_t now, std::size_t countBefore);
        unsigned Decide(std::uint32_t now, bool burst);
        unsigned SetBaseMarks(std::uint32_t now);

        // The marks outside a probe: the first ones, or those of the batch learnt.
        std::size_t BaseMark() const;
        std::size_t BaseResume() const { return m_batch > c_lowWater ? m_batch - 1 : c_lowWater; }
        // The time bound holds but during a probe of a host with no pace known, and only above the
        // batch learnt: a host that completes once N wait needs N waiting whatever pace it shows
        // (a slow pace measured while it waited for them would starve it), and a host that took a
        // burst (8 results within 50 ms: 256 KB/s or more) carries 977 writes within the response
        // time-out.
        bool BytesBind() const { return BytesBindAt(m_count); }
        bool BytesBindAt(std::size_t count) const { return (!m_probe || m_pace.Known()) && count > m_batch; }
        bool Over() const { return m_count > m_mark || (BytesBind() && m_pace.Over()); }
        bool Resumable() const { return m_count <= m_resumeAt && (!BytesBind() || m_pace.Resumable()); }
        // The link's known pace is what holds: the bound has no room for another packet, more
        // waiting would bring nothing. (With room a host that completes nothing may wait for more:
        // a probe lets them go, up to the bound.)
        bool HeldByPace() const { return m_pace.Known() && BytesBind() && m_pace.AtBound(); }

        CompletionPace m_pace;
        std::size_t m_count = 0;
        bool m_full = false;
        std::size_t m_mark = c_highWater;
        std::size_t m_resumeAt = c_lowWater;
        std::size_t m_batch = 0;
        std::uint32_t m_lastProgress = 0;  // the last result, or the start of the hold
        bool m_probe = false;
        bool m_probedDry = false;       // a probe brought no result; no other before one comes
        bool m_watch = false;           // the results after a stall are watched for a burst
        std::uint32_t m_probeAt = 0;    // when the probe began, or its last write
        std::size_t m_burst = 0;        // results watched
        std::uint32_t m_burstAt = 0;    // the first of them
        std::size_t m_burstFrom = 0;    // the count at the first of them
    };
}
