#pragma once
// VdiCommon::SendBacklog: the packets handed to a low-level transport whose result has not come
// back yet (the writes outstanding at the host, and the results on their way), and the marks that
// tell the owner to hold back data.
//
// The backlog turns full when a packet takes it above the hold mark (c_highWater), or when the
// owner has more to send than the room below that mark (Hold), and stays full until results bring
// it down to c_lowWater; each full period begins and ends once (hysteresis), whatever the packets
// in between. A host may complete writes only once more of them wait than the hold mark allows;
// so when no result has come for c_stallMs while the backlog is full (Stall), the full period ends
// and the mark is raised to c_stallWater; at every later stall at a raised mark it rises by
// c_raiseStep, up to c_topMark, just below the ceiling kept for the owner's own packets. A raised
// full period ends once results bring the backlog down by a step from where it began (a host that
// completes in batches once more than some number wait has just taken a batch: the owner goes on
// at the pace of the batches), or by Stall again. The step is c_releaseStep, or less once a raised
// period ended by Stall after results had brought it down by less (the host's batch, learnt: the
// next periods end at it); back at the first marks it is c_releaseStep again. At the top mark a
// stall ends the period only when results came during it (a host frozen there is helped by results
// alone). The raised mark goes back to c_highWater once results bring the backlog down to
// c_lowWater (the host completes what waits without needing more). A host that waits for more
// than c_topMark writes is not served; the marks stay below the driver's limit of outstanding
// writes (1000), which stays the last guard.
//
// The bytes waiting are bounded by time as well (CompletionPace): a full period also begins when
// more bytes wait than the host completes in c_horizonMs (never less than its floor), and ends
// only once a quarter of that is free again, so on a slow link a packet sent now waits at the host
// for about that long at most. With the raised marks (a host that completed nothing for a while:
// it may need more waiting, or the link hiccupped) the bound holds once the host has shown a pace:
// a slow link keeps its bound through a stall. A stall while raised shows a host that needs more
// waiting than the bound: the count alone holds until the first marks come back.
//
// The owner's own packets that can wait (a session's ping or connect attempt) go only below
// c_ownPacketCeiling: the rest of the driver's room is kept for the packets that cannot wait.
//
// Nothing is refused here: the count only advises the owner (the channel adapter, which reports it
// to the bridge). With packets of at most 1600 bytes, 512 of them hold at most 800 KiB, 979 at
// most 1.5 MiB. Times are the caller's millisecond ticks (wrapping differences are fine).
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
        static constexpr std::size_t c_stallWater = 900;  // the first raised mark
        static constexpr std::size_t c_ownPacketCeiling = 980;
        static constexpr std::size_t c_topMark = c_ownPacketCeiling - 1;  // the highest raised mark
        static constexpr std::size_t c_raiseStep = 20;  // how far a stall at a raised mark raises it
        // How far results must bring a raised full period down from where it began.
        static constexpr std::size_t c_releaseStep = (c_highWater - c_lowWater) / 4;
        static constexpr std::uint32_t c_stallMs = 200;

        // What a step changed (a set of these bits).
        enum Turn : unsigned
        {
            None = 0,
            Began = 1,    // a full period began
            Ended = 2,    // a full period ended
            Raised = 4,   // the hold mark went up (to c_stallWater, or a step towards c_topMark)
            Lowered = 8,  // the marks went back to c_highWater and c_lowWater
        };

        // A packet of 'bytes' went to the transport at 'now': Began or None.
        unsigned Sent(std::uint32_t now, std::size_t bytes = 0);
        // A packet's result came at 'now': Ended and Lowered, each or both, or None.
        unsigned Answered(std::uint32_t now);
        // The owner has more to send than Room() at 'now': the backlog is full from now on. Began,
        // or None when it already was.
        unsigned Hold(std::uint32_t now);
        // Raised | Ended when the backlog is full at most at the mark it is raised to, and no result
        // came for c_stallMs (since the last result or the start of the full period); Ended alone
        // at the top mark when results came during the period; None otherwise.
        unsigned Stall(std::uint32_t now);
        // While full: the milliseconds after 'now' at which Stall is next worth calling.
        std::uint32_t StallCheckIn(std::uint32_t now) const;

        bool Full() const { return m_full; }
        bool RaisedMark() const { return m_mark > c_highWater; }
        std::size_t HoldMark() const { return m_mark; }
        // The packets that may go before the hold mark is passed; 0 while full.
        std::size_t Room() const { return m_full || m_count >= m_mark ? 0 : m_mark - m_count; }
        // Where the present (or, raised, the next) full period ends: c_lowWater, or the step below
        // where a raised one began (below the hold mark + 1 before it began).
        std::size_t ResumeMark() const { return m_resumeAt; }
        std::size_t Count() const { return m_count; }
        // Whether a packet of the owner's own that can wait should go now.
        bool RoomForOwnPacket() const { return m_count < c_ownPacketCeiling; }
        const CompletionPace& Pace() const { return m_pace; }

    private:
        unsigned Begin(std::uint32_t now);
        unsigned Raise();

        // The time bound: with the first marks always, with the raised ones once a pace is known.
        bool PaceBinds() const { return !m_paceOff && (!RaisedMark() || m_pace.Pace() > 0); }
        bool PaceOver() const { return PaceBinds() && m_pace.Over(); }
        bool PaceResumable() const { return !PaceBinds() || m_pace.Resumable(); }

        CompletionPace m_pace;
        bool m_paceOff = false;  // raised, a stall came again: the host needs more than the bound
        std::size_t m_count = 0;
        bool m_full = false;
        std::size_t m_mark = c_highWater;
        std::size_t m_resumeAt = c_lowWater;
        std::size_t m_began = 0;                  // the count at which the present full period began
        std::size_t m_releaseStep = c_releaseStep;  // of a raised period
        std::uint32_t m_lastProgress = 0;  // the last result, or the start of the full period
    };
}
