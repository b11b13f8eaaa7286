#pragma once
// VdiCommon::SendBacklog: the packets handed to a low-level transport whose result has not come
// back yet (the writes waiting at the host, and the results on their way), and when the owner is
// to hold data back (a hold: the backlog is Full).
//
// The rule: keep waiting what the host needs to complete at the link's present pace, no more.
// Whatever the owner sends next (a session's ping) waits behind it. What is measured
// (CompletionPace): the writes waiting (count) and their bytes; the link's rate while bytes wait
// (every gap counted as time); the pace with the holds; and, from evidence seen twice, the bytes
// the host needs waiting before it completes (its need).
//
// The envelope: a ping written at a moment waits at most
//     W = P + T + L + 5/4 N / Rn + S + (K + G) / Rmin + X
// where P is the time the link stops while the ping waits (a stop that begins within the reply
// time-out, whole), T a host's period when it completes only every T ms, N the host's need (one
// that begins while the ping waits too: the host keeps the ping until N waits), counted with the
// quarter of it the host completes as a batch (it completes down to three quarters of its need, so
// the ping's batch completes once a quarter more has been written behind it), Rn the slowest rate
// the link's windows can show from when that need began (they show any rate the link carried at
// in their 2 s before, a stop counting for a second of them: through a stop the rates before it,
// and a stretch shorter than the windows shows no rate of its own), L the 4 s wait at the cap
// while a need above 256 KiB is learnt and the probe's growth past it to the need (1 MiB a
// second), and the same again from a quarter above such a need when it grows by more than that (a
// stop shorter than 4 s never lets more than that wait, and a host's need that grows reads as a
// stop at first), S four stalls of the stall time and a probe's step for a need within what is kept
// while the windows show a stop (what is kept rests on the pace with the stop in it and may fall
// below that need, which is never learnt: each of its four batches may wait a stall), K + G what
// waits when the ping goes, followed from the blast as one amount that the link drains at its rate:
// K what is kept for the link at the rate shown (half a second of it, 16 KiB to 384 KiB, and where
// results come a stall time or more apart what the link carries between them: a host that
// completes every T ms, a link slower than 16 KB/s that takes that long for a write; the ramp,
// 32 KiB or 256 KiB, before any rate shows and until a second result shows one; the first results'
// bytes over the wait before them until then; after a fall, what was kept at the rate shown before
// it, drained at the rate it fell to) and G what a probe lets wait until its first result, through
// a stop or a fall, or from the first result to the second (at the fastest rate the windows can
// show, up to the cap; past it, once the host has been quiet for 4 s, at most 1 MiB a second, and
// 1 MiB a second while the rate rests on the first results), Rmin the slowest rate the link carries
// at while the ping waits, and X a write's time at Rmin (the link carries whole writes: a result
// comes once its write is carried).
// Where W is within 7 s (the 8 s reply time-out with a margin) the ping comes back in time. The
// slowest steady link served is 4 KB/s: it shows its rate with its first write, within the ramp's
// wait, and carries the 16 KiB kept for it in 4 s. Half a second kept is the trade: less would
// widen the envelope for links that fall, but starve a steady link between its results; the ramp's
// wait is the other: the observed client's start costs it, a slow link's start needs it. A late ping
// always has its line before its reply is due: a write that has waited the reply budget is told.
//
// | state | what may wait | the hold begins | the hold ends | why |
// |---|---|---|---|---|
// | no rate shown yet | a ramp: 32 KiB; 256 KiB once no result came for the stall time and a write's time at the slowest steady link served (4 KB/s: 500 ms for 1600 bytes); back to 32 KiB when the first result comes with no more than that waiting, and no change once any result came; 512 writes | above them | at each step that makes room | a slow link shows its rate with its first result, within that wait; the observed client completes nothing before 150 writes of 1600 bytes wait, and gets them half a second after the start; a first result late with little waiting (a thread run late, a session's small first packet) is no host that sits on its writes |
// | a rate shown (results that spanned real time: a burst of them, a host's buffer taking writes at once, shows none until it carried more than a buffer holds, however slowly the owner wrote it) | half a second of it (the pace with the holds once two windows show it), at least 16 KiB, at most 384 KiB (the cap), and what the link carries in the period every window shows (100 ms or more: a host that completes every T ms, up to 1.25 s, takes what waits at its tick); while the rate rests on the first results alone, at least what the ramp let wait and what waited when they came; 512 writes | above them | down to 3/4 of the bytes (to three writes below them for 8 s after a probe's first result came within them) and 256 writes | enough for the link to run; a fall to 64 KB/s drains the cap in 6 s; a host that completes once about what is kept waits, and whose batch ends above 3/4 of it (its results on their way), would otherwise wait a stall each batch |
// | need believed | the need, whatever rate the link shows (Beyond told when it is more than 7 s of the link's rate less what is kept for it), and the above; 977 writes | above them | down to the need (or 3/4) and 976 writes | a host that completes once N wait runs with N and a margin waiting; it stays while the host keeps it: holding less only makes the host wait a stall for it each batch, and a batching host's own waits lower the rate shown |
// | need believed for 8 s since it was last seen | a re-check: as above | above them | down to 3/4 of what the pace alone keeps | a host that no longer batches completes below half the need (forgotten, Lowered); one that still does stalls above it (kept, checked again 8 s later) |
// | stall: held, no result for the stall time, counted from the later of the last result and the hold's start (the host had until then been given writes: a batching host completes nothing before its need is written) (100 ms; while no rate shows after first results that came with no more than 32 KiB waiting, the ramp's wait: a session's small first packet completed at once tells nothing of a slow link; three writes at the link's rate, or a quarter above the longest gap between results the rate's windows show: a host that completes every T ms (up to a second) is not stalled between, while a longer quiet (a stop, or the host's wait for what was held back) is no period, nor a pause in the link's pace (a batching host's wait after a batch that came at it, when the next results come at it again); checked at every probe step while the rate rests on the first results) | a probe begins from what waits, or from the need and what is kept beside it, or, while the rate rests on the first results, from the level the host last completed at (a batching host's start reads as a slow link; its need, seen once) (the count's mark goes to 977) | | | the host may need more (a batch), or the link stopped |
// | probe, every 50 ms (the owner counts as held all through it: a slower rate shown then is the link's) | grows at the link's rate (128 KiB a second while none shows, and at least that while the rate rests on the first results: their bytes over a wait a stop may have stretched are no link's rate) from where it began; up to the cap (256 KiB while no rate shows) or a quarter above the level the last probe ended at, no more than the cap above where it began (a stop's level the link had not drained when the next stop came is no host's); past it only once nothing has completed for 4 s, then at the link's rate, at most 1 MiB a second (1 MiB a second while none shows or it rests on the first results); never above 977 writes | above it | at each step that makes room | what the link would have carried meanwhile: a ping written during the probe waits no longer than the quiet so far and what waited before it; a stop shorter than 4 s never lets more than the cap wait; a fast link that stopped longer grows no faster than 1 MiB a second past it |
// | probe past what the link carries in 7 s, or at 977 writes | goes on (told once) | | | Beyond: the host's need against the link's rate; the relay keeps carrying, a session whose ping cannot come back in time ends and the next carries data |
// | what waits more than the link carries in 7 s at the rate it shows, for a second (outside a probe; the rate not resting on the first results), or a write that has waited 7 s | nothing changes (told once, until what waits is within again and no write has waited that long) | | | Slow: a link that fell below what was kept for it; a ping written now comes back late, its session ends and the next carries data |
// | probe, its first result | the probe ends: what the state allows; the bytes that waited then are evidence, if above what is kept and the probe let more than three writes wait beside what waited at its start, or began at or below the cap and grew past it (after the host's 4 s quiet there); within what is kept, the hold ends three writes below it for 8 s | above it | | a link that fell completes at its new pace, a write or two a step: no batch; a host whose need is a write above the cap completes once the probe passes it, and is offered it next time without the wait |
// | the link drains what waits down to where the hold ends (not evidence of a probe that passed the cap in force, 256 KiB while no rate shows, after the host's quiet there), or below half the evidence (not evidence taken at the top mark) | the evidence goes | | | a link that resumed after a stop completes what the probe let wait: a stop is no batch (a batching host completes a part and stops); a host whose need is a write above the cap ends its batch where the hold ends; a probe at the top mark stopped there, and a batching host whose need lies well below it drains below half |
// | a stall while still held after the probe's end | the host stopped completing while the link carried: the evidence is a batch's; two in a row make the need believed when they differ by no more than the probes' last steps let wait more (a host completes once its need waits; at least three writes, at most a quarter) (Learnt; Beyond as well when past the reply budget); a level taken while the rate rested on the first results and not seen again once windows show the link is forgotten; a level taken at the top mark neither confirms nor is confirmed (the next probe still grows toward it at once); two levels whose probes both began before the link's windows showed its rate confirm nothing | | | a host that completes nothing until N wait, again, is a batching host; two probes that stopped at the top mark always match; a stop the start meets, its link resuming with results a stall time apart, ends the probe after the start's at the start's level as a batching host's start does |
// | the owner's own packets that can wait (ping, connect) | go only below 980 writes (three above the top mark) | | | three pings keep a session through a 30 s freeze; the driver's 1000 stays the last guard |
//
// Nothing is refused here: the backlog only advises the owner (the channel adapter, which reports
// it to the bridge). Stall may be called at any time while Full() or Probing(); it does what is due.
// Times are the caller's millisecond ticks (wrapping differences are fine).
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
        // Below the ceiling, room for the owner's own packets while data waits at the top mark:
        // pings go every 12 s and the peer's watch is 20 s, so three keep a session through a host
        // frozen for 30 s; a connect to a peer that may hold a stale session goes twice.
        static constexpr std::size_t c_ownPacketsKept = 3;
        static constexpr std::size_t c_topMark = c_ownPacketCeiling - c_ownPacketsKept;
        static constexpr std::uint64_t c_startBytes = 256 * 1024;
        static constexpr std::uint64_t c_rampFromBytes = 32 * 1024;
        static constexpr std::uint32_t c_keepMs = 500;
        static constexpr std::uint64_t c_minKeepBytes = 16 * 1024;
        static constexpr std::uint64_t c_capBytes = 384 * 1024;
        static constexpr std::uint32_t c_replyBudgetMs = 7000;  // the 8 s reply time-out, less a margin
        static constexpr std::uint32_t c_stallMs = 100;         // the shortest quiet that is a stall
        static constexpr std::uint32_t c_stallWrites = 3;       // a stall lasts at least three writes
        static constexpr std::uint32_t c_probeStepMs = 50;
        static constexpr std::uint64_t c_unknownRate = 128 * 1024;  // a probe's growth, no rate shown
        static constexpr std::uint64_t c_slowestRate = 4000;        // the slowest steady link served, bytes a second
        static constexpr std::uint32_t c_pastCapMs = 4000;
        static constexpr std::uint64_t c_pastCapUnknownRate = 1024 * 1024;
        static constexpr std::uint32_t c_recheckMs = 8000;  // a believed need is checked again after this
        static constexpr std::uint32_t c_slowMs = 1000;     // past the reply budget this long: told

        // How long the start's ramp keeps c_rampFromBytes before it lets c_startBytes wait: the stall
        // time and the time the slowest steady link served takes for the largest write.
        static constexpr std::uint32_t RampWaitMs(std::uint64_t largest)
        {
            return static_cast<std::uint32_t>(c_stallMs + (largest > 0 ? largest : 1) * 1000 / c_slowestRate);
        }

        // What a step changed (a set of these bits).
        enum Turn : unsigned
        {
            None = 0,
            Began = 1,     // a hold began
            Ended = 2,     // a hold ended
            Raised = 4,    // a probe let more wait
            Lowered = 8,   // a probe ended at a result, or a need was forgotten
            Learnt = 16,   // a need is believed
            Beyond = 32,   // a probe went past what the pace carries within the reply budget, or a
                           // need believed is past it
            Slow = 64,     // what waits is more than the link now carries within the reply budget, or a
                           // write has waited the reply budget
        };

        // A packet of 'bytes' went to the transport at 'now': Began or None.
        unsigned Sent(std::uint32_t now, std::size_t bytes = 0);
        // A packet's result came at 'now': Ended, Lowered, Began, a set of them, or None.
        unsigned Answered(std::uint32_t now);
        // The owner has more to send than Room() at 'now': the hold begins. Began, or None when it
        // already was.
        unsigned Hold(std::uint32_t now);
        // The owner's check while Full() or Probing(): Raised (with Ended when it made room, Learnt
        // when a probe begins on a batch's evidence, Beyond when it went past the reply budget or
        // the need learnt is past it), or None.
        unsigned Stall(std::uint32_t now);
        // While Full() or Probing(): the milliseconds after 'now' at which Stall is next due; 0 when it
        // is due at 'now' (it then acts: a probe begins, or a write's line is told).
        std::uint32_t StallCheckIn(std::uint32_t now) const;

        bool Full() const { return m_full; }
        bool Probing() const { return m_probe; }
        // The count above which data is held.
        std::size_t HoldMark() const { return m_probe || m_need > 0 ? c_topMark : c_highWater; }
        // The bytes that may wait now.
        std::uint64_t Allowance() const { return m_probe ? m_probeLimit : Kept(); }
        // The need believed, in bytes, as the host showed it; 0 while none is. It stays while the host
        // keeps it (until a result comes with less than half of it waiting).
        std::uint64_t Need() const { return m_need; }
        std::uint64_t NeedSeen() const { return m_need; }  // the same
        // The packets of at most 'packetBytes' that may go before the hold begins; 0 while full.
        // 0 bytes: by the count alone.
        std::size_t Room(std::size_t packetBytes = 0) const;
        std::size_t Count() const { return m_count; }
        // Whether a packet of the owner's own that can wait should go now.
        bool RoomForOwnPacket() const { return m_count < c_ownPacketCeiling; }
        const CompletionPace& Pace() const { return m_pace; }
        // How long a quiet host is held before a stall: c_stallMs (the ramp's wait while no rate shows
        // after a quick start), three writes at the link's rate, or a quarter above the longest gap
        // between its results lately.
        std::uint32_t StallMs() const;
        // The rate half a second of which is kept: the pace with the holds once it shows, else the
        // link's; 0 while neither shows.
        std::uint64_t KeptRate() const { return m_pace.Pace() > 0 ? m_pace.Pace() : m_pace.LinkRate(); }
        // What the link carries within the reply budget; 0 while no rate shows.
        std::uint64_t ReplyBudgetBytes() const { return m_pace.LinkRate() * c_replyBudgetMs / 1000; }

    private:
        // A level the host completed at: the bytes that waited at a probe's first result, what that
        // probe's last step let wait more (at least a stall's writes), whether the probe had
        // stayed at the top mark a step or more, whether it passed the cap in force after the host's
        // quiet there, and whether the probe began before the link's windows showed its rate.
        struct Level
        {
            std::uint64_t bytes = 0;
            std::uint64_t slack = 0;
            bool atTop = false;
            bool pastCap = false;
            bool atStart = false;

            // Whether this level is the other's (a need seen twice).
            bool SameAs(const Level& other) const;
        };

        // Outside a probe: the need and what the pace needs kept.
        std::uint64_t Kept() const;
        // The most a probe lets wait before the host's quiet there: c_capBytes, c_startBytes while no
        // rate shows.
        std::uint64_t CapBytes() const { return m_pace.LinkRate() > 0 ? c_capBytes : c_startBytes; }
        bool NeedBeyond() const;
        std::uint64_t KeptForPace() const;
        std::uint64_t ProbeRate() const;
        std::size_t ResumeCount() const { return HoldMark() == c_highWater ? c_lowWater : c_topMark - 1; }
        std::uint64_t ResumeBytes() const;
        bool Over() const { return m_count > HoldMark() || m_pace.Waiting() > Allowance(); }
        bool Resumable() const { return m_count <= ResumeCount() && m_pace.Waiting() <= ResumeBytes(); }
        // No result came yet, the ramp has not reached c_startBytes, no probe runs, and it is the
        // bytes that hold.
        bool Ramping() const
        {
            return !m_probe && m_pace.Waiting() > 0 && !m_pace.AnyResult() && m_rampLimit < c_startBytes &&
                   m_count < HoldMark();
        }
        void Ramp(std::uint32_t now);
        void Started(std::uint64_t waited);
        // Whether the first results came with no more than the ramp's start waiting: a host that does
        // not sit on its writes. While no rate shows after such a start (a small first packet
        // completed at once), a quiet is a stall only once the slowest steady link served would have
        // carried a write, or a slow link's first data write lets the probe fill it for seconds.
        bool QuickStart() const { return m_pace.AnyResult() && m_startWaited <= c_rampFromBytes; }
        unsigned Begin(std::uint32_t now);
        unsigned BeginIfOver(std::uint32_t now) { return !m_full && Over() ? Begin(now) : None; }
        unsigned EndIfResumable();
        unsigned StallStep(std::uint32_t now);
        std::uint32_t StallDueIn(std::uint32_t now) const;
        // How long the host has sat on what it was given while held, for a stall: since the later of
        // the last result and the hold's start (until the hold, the host was still being given
        // writes, and a batching host completes nothing before its need has been written).
        std::uint32_t HeldQuietMs(std::uint32_t now) const;
        unsigned StartProbe(std::uint32_t now);
        unsigned Step(std::uint32_t now);
        std::uint64_t ProbeLimitAt(std::uint32_t now) const;
        unsigned EndProbe(std::uint32_t now, std::uint64_t waited);
        unsigned TakeEvidence();
        unsigned Recheck(std::uint32_t now, std::uint64_t waited);
        unsigned Forget();
        unsigned TellSlow(std::uint32_t now);

        CompletionPace m_pace;
        std::size_t m_count = 0;
        bool m_full = false;
        std::uint32_t m_heldAt = 0;        // the hold's start
        std::uint32_t m_lastProgress = 0;  // the last result, or the first write that waited after none
        std::uint32_t m_rampAt = 0;                // the first write after none waited, while no rate showed
        std::uint64_t m_rampLimit = c_rampFromBytes;
        std::uint64_t m_startWaited = 0;  // what waited when the first result came
        bool m_probe = false;
        std::uint32_t m_probeAt = 0;     // when the probe began
        bool m_probeAtStart = false;     // before the link's windows showed its rate
        std::uint64_t m_probeFrom = 0;   // the bytes waiting when the probe began
        std::uint64_t m_probeBase = 0;   // what it grows from
        std::uint64_t m_probeLimit = 0;  // what the probe lets wait now
        bool m_toldBeyond = false;       // this probe went past the reply budget
        std::uint64_t m_lastRaise = 0;   // what its last step let wait more
        bool m_reachedTop = false;       // this probe let the top mark wait
        std::uint32_t m_topSince = 0;    // since then
        bool m_overBudget = false;       // what waits is past the reply budget at the rate shown
        std::uint32_t m_overBudgetAt = 0;  // since then
        bool m_toldSlow = false;         // told so, until it is within again
        std::uint64_t m_need = 0;        // believed (before the cap)
        Level m_evidence;                // the last probe's, until drained (bytes 0: none)
        Level m_candidate;               // the last evidence a stall took as a batch's
        std::size_t m_matches = 0;       // stalls in a row that took evidence there
        bool m_candidateAtStart = false;  // taken while the rate rested on the first results, not seen since
        bool m_recheck = false;          // the hold ends below the need, to see whether the host still needs it
        std::uint32_t m_needSeenAt = 0;  // when the need was last learnt or seen at a stall
        bool m_fillKept = false;         // the host completed only once about what is kept waited: the hold ends near it
        std::uint32_t m_fillKeptAt = 0;  // since then
    };
}
