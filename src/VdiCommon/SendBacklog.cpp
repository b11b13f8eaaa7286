#include "VdiCommon/SendBacklog.h"

#include <algorithm>

namespace VdiCommon
{
    unsigned SendBacklog::Sent(std::uint32_t now, std::size_t bytes)
    {
        if (m_count == 0)
            m_lastProgress = now;  // the host's quiet counts from the first write that waits
        if (m_pace.Waiting() == 0 && !m_pace.AnyResult())
            m_rampAt = now;  // nothing waits and no result came: what may wait grows from the ramp's start
        Ramp(now);
        m_pace.Sent(now, bytes, m_full || m_probe);  // a probe holds data back between its steps too
        ++m_count;
        if (m_probe && m_count >= c_topMark && !m_reachedTop)
        {
            m_reachedTop = true;
            m_topSince = now;
        }
        return BeginIfOver(now);
    }

    unsigned SendBacklog::Hold(std::uint32_t now)
    {
        Ramp(now);
        return m_full ? None : Begin(now);
    }

    unsigned SendBacklog::Begin(std::uint32_t now)
    {
        m_full = true;
        m_heldAt = now;
        return Began;
    }

    unsigned SendBacklog::EndIfResumable()
    {
        if (!m_full || !Resumable())
            return None;
        m_full = false;
        return Ended;
    }

    unsigned SendBacklog::Answered(std::uint32_t now)
    {
        const std::uint64_t waited = m_pace.Waiting();
        Ramp(now);
        const bool first = !m_pace.AnyResult();
        m_pace.Answered(now, m_full || m_probe);
        if (first)
            Started(waited);
        if (m_count > 0)
            --m_count;  // a result without its packet (never expected) does not wrap the count
        m_lastProgress = now;
        if (m_fillKept && now - m_fillKeptAt >= c_recheckMs)
            m_fillKept = false;  // checked again: the hold ends at three quarters until a probe shows it
        unsigned turn = m_probe ? EndProbe(now, waited) : None;
        turn |= Recheck(now, waited);
        turn |= m_full ? EndIfResumable() : BeginIfOver(now);
        // A host that completed more than half of what waited when the probe ended keeps no batch of
        // it: the link resumed after a stop and drains what the probe let wait (a batching host
        // completes a part and stops again). Not of a probe that stopped at the top mark: a
        // batching host whose need lies well below it completes its batch to below half. Nor does
        // one that drained to where the hold ends, unless the probe passed the cap after the
        // host's quiet there: a need just above the cap ends its batch where the hold ends.
        const bool drained = !m_full && !m_evidence.pastCap;
        if (drained || (!m_evidence.atTop && m_pace.Waiting() < m_evidence.bytes / 2))
            m_evidence = Level();
        return turn | TellSlow(now);
    }

    // The first result came with 'waited' bytes waiting. No more than the ramp's start: the host does
    // not sit on its writes, and a ramp that opened before it ran out on a late result (a thread run
    // late, a small first packet's short wait), so the ramp's start is what stays allowed.
    void SendBacklog::Started(std::uint64_t waited)
    {
        m_startWaited = std::min(waited, c_capBytes);
        if (waited <= c_rampFromBytes)
            m_rampLimit = c_rampFromBytes;
    }

    // Told once while it lasts: what waits has been more than the link carries within the reply
    // budget at the rate it shows for c_slowMs (a link that fell below what was kept for it; the
    // windows after a stop show its gap for a moment only), or a write has waited the reply budget
    // (whatever the rate shows: a write sent with it, a ping, is due within a second). Every ping
    // that comes back late has waited the budget, so this line comes before its reply is due.
    unsigned SendBacklog::TellSlow(std::uint32_t now)
    {
        const std::uint64_t budget = ReplyBudgetBytes();
        const bool over = budget != 0 && !m_pace.StartOnly() && m_pace.Waiting() > budget;
        const bool aged = m_pace.OldestWaitMs(now) >= c_replyBudgetMs;
        if (!over)
            m_overBudget = false;
        if (!over && !aged)
        {
            m_toldSlow = false;
            return None;
        }
        if (over && !m_overBudget)
        {
            m_overBudget = true;
            m_overBudgetAt = now;
        }
        const bool overLong = over && !m_probe && now - m_overBudgetAt >= c_slowMs;
        if (m_toldSlow || (!aged && !overLong))
            return None;
        m_toldSlow = true;
        return Slow;
    }

    // The first result of a probe: the bytes that waited then are evidence, until the link drains
    // them; one that ends within what is kept anyway, or before the probe let more than a stall's
    // writes wait beside what waited at its start (a link that fell completes at its new pace, no
    // batch), teaches nothing, unless it began at or below the cap in force (256 KiB while no rate
    // shows) and grew past it: the host was quiet 4 s at the cap and completed once a write more
    // waited (a need just above it, offered at once the next time); a probe that began above it (a
    // stop's, going on) is not one. A probe that stayed at the top mark a step or more stopped
    // there: its level is marked as such (a host whose need is the top mark completes as soon as it
    // is reached).
    unsigned SendBacklog::EndProbe(std::uint32_t now, std::uint64_t waited)
    {
        m_probe = false;
        const std::uint64_t grown = waited > m_probeFrom ? waited - m_probeFrom : 0;
        const std::uint64_t cap = CapBytes();
        const bool pastCap = m_probeFrom <= cap && waited > cap;  // after its wait at the cap
        if (waited > Kept() && (grown > c_stallWrites * m_pace.Largest() || pastCap))
        {
            m_evidence = {waited, std::max<std::uint64_t>(m_lastRaise, c_stallWrites * m_pace.Largest()),
                          m_reachedTop && now - m_topSince >= c_probeStepMs, pastCap, m_probeAtStart};
            m_fillKept = false;
            return Lowered;
        }
        // The host stopped completing with less than is kept waiting and completed once the probe let
        // about that wait: its batches end above where the hold ends (a need within what is kept, its
        // results on their way). Until checked again, the hold ends as soon as a few writes have room
        // (what may wait does not change), or each batch would wait a stall.
        if (waited <= Kept() && m_probeFrom > 0)
        {
            m_fillKept = true;
            m_fillKeptAt = now;
        }
        return Lowered;
    }

    // A level at the top mark is where the probe stopped, not where the host completed: it neither
    // confirms nor is confirmed (two of them always match). Nor do two levels whose probes both began
    // before the link's windows showed its rate (before any result, or while the rate rested on the
    // first results): a stop the start met, its link resuming with
    // results a stall time apart, ends the probe that follows at the first one's level, as a batching
    // host's start does; a level seen again once the link's windows show it is a need. Others are
    // one within what the probes' last steps let wait more (a host completes as soon as its need
    // waits), never a quarter apart.
    bool SendBacklog::Level::SameAs(const Level& other) const
    {
        if (other.bytes == 0 || atTop || other.atTop || (atStart && other.atStart))
            return false;
        const std::uint64_t off = bytes > other.bytes ? bytes - other.bytes : other.bytes - bytes;
        return off <= std::min(other.bytes / 4, std::max(slack, other.slack));
    }

    // A stall while the hold has not ended since the probe's end: the host stopped completing with
    // more waiting than the link drains to. Twice in a row at one level, the need is believed.
    unsigned SendBacklog::TakeEvidence()
    {
        const Level evidence = m_evidence;
        m_evidence = Level();
        if (evidence.bytes == 0)
        {
            // A level taken while the rate rested on the first results, and not seen again once they
            // gave way to the link's windows, is no batch's: a timer host's tick right after a stop
            // the start began in looks as a batching host's start does.
            if (m_candidateAtStart && !m_pace.StartOnly())
            {
                m_candidate = Level();
                m_matches = 0;
                m_candidateAtStart = false;
            }
            return None;
        }
        if (!evidence.SameAs(m_candidate))
        {
            m_candidate = evidence;
            m_candidateAtStart = m_pace.StartOnly();
            m_matches = 1;
            return None;
        }
        m_candidateAtStart = false;
        if (++m_matches < 2)
            return None;
        m_need = std::max(evidence.bytes, m_candidate.bytes);
        return Learnt | (NeedBeyond() ? Beyond : None);
    }

    // A host that completes with less than half its need waiting no longer needs it; a need believed
    // for c_recheckMs is checked again (the hold ends below it).
    unsigned SendBacklog::Recheck(std::uint32_t now, std::uint64_t waited)
    {
        if (m_need == 0)
            return None;
        if (waited < m_need / 2)
            return Forget();
        if (now - m_needSeenAt >= c_recheckMs)
            m_recheck = true;
        return None;
    }

    unsigned SendBacklog::Forget()
    {
        m_need = 0;
        m_candidate = Level();
        m_candidateAtStart = false;
        m_matches = 0;
        m_recheck = false;
        return Lowered;
    }

    // Past what the link carries within the reply budget beside what is kept for it, at the rate it
    // shows: a ping behind it comes back late.
    bool SendBacklog::NeedBeyond() const
    {
        const std::uint64_t budget = ReplyBudgetBytes();
        return m_need > 0 && budget > 0 && m_need + KeptForPace() > budget;
    }

    unsigned SendBacklog::Stall(std::uint32_t now)
    {
        if (!m_full && !m_probe)
            return None;
        return StallStep(now) | TellSlow(now);
    }

    unsigned SendBacklog::StallStep(std::uint32_t now)
    {
        if (Ramping())
        {
            Ramp(now);
            return EndIfResumable();
        }
        if (!m_probe && HeldQuietMs(now) < StallMs())
            return None;
        if (m_probe)
            return Step(now);
        const unsigned learnt = StartProbe(now);
        return Raised | learnt | Step(now);  // the count's mark goes to the top
    }

    unsigned SendBacklog::StartProbe(std::uint32_t now)
    {
        const unsigned turn = TakeEvidence();
        if (m_need > 0 || (turn & Learnt) != 0)
        {
            m_recheck = false;  // the host still batches
            m_needSeenAt = now;
        }
        m_probe = true;
        m_probeAt = now;
        m_probeAtStart = !m_pace.AnyResult() || m_pace.StartOnly();
        m_reachedTop = false;
        m_lastRaise = 0;
        m_probeFrom = m_pace.Waiting();
        // While the link's rate rests on the first results (a batching host's start reads as a slow
        // link), the probe grows from the level the host last completed at.
        m_probeBase = std::max(m_probeFrom, m_pace.StartOnly() ? m_candidate.bytes : 0);
        m_probeLimit = std::max(m_probeBase, Kept());
        m_toldBeyond = false;
        return turn;
    }

    // The probe's limit at 'now': what waited when it began and the link's rate for the time since,
    // up to the cap (the start's bytes while the link has shown no rate; a level the host completed
    // at before); past it once the host has been quiet for c_pastCapMs, growing at the same rate
    // from there at the link's rate, at most c_pastCapUnknownRate (the rate while none shows, or while
    // it rests on the first results: a host that completes nothing that long is not a link that
    // stopped, and a fast link that stopped that long may come back slow).
    std::uint64_t SendBacklog::ProbeLimitAt(std::uint32_t now) const
    {
        const bool rateShown = m_pace.LinkRate() > 0;
        const std::uint64_t rate = ProbeRate();
        const std::uint64_t grown = m_probeBase + rate * (now - m_probeAt) / 1000;
        // A quarter above the level the host last completed at, but no more than the cap above where
        // the probe began: a stop's level that the link had not yet drained lets no more wait.
        const std::uint64_t capBytes = CapBytes();
        const std::uint64_t level = std::min(m_candidate.bytes + m_candidate.bytes / 4, m_probeBase + capBytes);
        const std::uint64_t cap = std::max({capBytes, m_probeBase, level});
        if (grown <= cap)
            return grown;
        const std::uint32_t quiet = now - m_lastProgress;
        if (quiet < c_pastCapMs)
            return cap;
        // The first results' reading is no rate to grow past the cap at: a host that sat on its first
        // writes (its need) shows its bytes over the whole wait before them.
        const bool linkShown = rateShown && !m_pace.StartOnly();
        const std::uint64_t past = linkShown ? std::min(rate, c_pastCapUnknownRate) : c_pastCapUnknownRate;
        return cap + past * (quiet - c_pastCapMs) / 1000;
    }

    unsigned SendBacklog::Step(std::uint32_t now)
    {
        unsigned turn = None;
        const std::uint64_t limit = ProbeLimitAt(now);
        if (limit > m_probeLimit && m_count < c_topMark)
        {
            m_lastRaise = limit - m_probeLimit;
            m_probeLimit = limit;
            turn |= Raised;
        }
        const std::uint64_t budget = ProbeRate() * c_replyBudgetMs / 1000;  // the line's, told once
        if (!m_toldBeyond && (m_probeLimit > budget || m_count >= c_topMark))
        {
            m_toldBeyond = true;
            turn |= Beyond;
        }
        return turn | EndIfResumable();
    }

    std::uint64_t SendBacklog::Kept() const
    {
        return Need() + KeptForPace();
    }

    std::uint64_t SendBacklog::KeptForPace() const
    {
        const std::uint64_t pace = KeptRate();
        if (pace == 0)
            return m_pace.StartOnly() ? std::max(m_rampLimit, m_startWaited) : m_rampLimit;
        // A host that completes every T ms (T a stall time or more in every window) takes what waits
        // at its tick: it is kept what its link carries in T besides, or it would be given less each
        // round.
        const std::uint32_t every = m_pace.Period();
        const std::uint64_t period = every >= c_stallMs ? pace * every / 1000 : 0;
        const std::uint64_t kept = std::min(c_capBytes, std::max(c_minKeepBytes, pace * c_keepMs / 1000)) + period;
        return m_pace.StartOnly() ? std::max({kept, m_rampLimit, m_startWaited}) : kept;
    }

    void SendBacklog::Ramp(std::uint32_t now)
    {
        if (m_pace.AnyResult())
            return;  // what the ramp let wait when the first result came stays allowed until a rate shows
        // The slowest steady link served carries its first write within the wait; a host that has
        // completed none by then sits on its writes until enough wait (its start), not on its link.
        m_rampLimit = now - m_rampAt < RampWaitMs(m_pace.Largest()) ? c_rampFromBytes : c_startBytes;
    }

    // The link's rate for a probe's growth: what its results showed, or c_unknownRate before any and
    // at least that while the rate rests on the first results (their bytes over a wait that a stop
    // may have stretched: a link that resumed right before them reads as a slow one).
    std::uint64_t SendBacklog::ProbeRate() const
    {
        const std::uint64_t rate = m_pace.LinkRate();
        return m_pace.StartOnly() ? std::max(rate, c_unknownRate) : rate == 0 ? c_unknownRate : rate;
    }

    std::uint64_t SendBacklog::ResumeBytes() const
    {
        if (m_probe || Ramping())
        {
            const std::uint64_t limit = Allowance();
            return limit > m_pace.Largest() ? limit - m_pace.Largest() : 0;
        }
        if (m_recheck)
            return KeptForPace() - KeptForPace() / 4;
        const std::uint64_t kept = Kept();
        const std::uint64_t fill = m_fillKept ? kept - std::min(kept, c_stallWrites * m_pace.Largest()) : 0;
        return std::max({Need(), kept - kept / 4, fill});
    }

    std::uint32_t SendBacklog::StallMs() const
    {
        const std::uint64_t estimate = m_pace.LinkRate();
        if (estimate == 0)
            return QuickStart() ? RampWaitMs(m_pace.Largest()) : c_stallMs;
        const std::uint64_t writes = c_stallWrites * std::max<std::uint64_t>(m_pace.Largest(), 1) * 1000 / estimate;
        const std::uint64_t usual = m_pace.UsualGap() + m_pace.UsualGap() / 4;  // a host that completes every T ms
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max({std::uint64_t{c_stallMs}, writes, usual}), 10000));
    }

    std::size_t SendBacklog::Room(std::size_t packetBytes) const
    {
        if (m_full || m_count >= HoldMark())
            return 0;
        const std::size_t room = HoldMark() - m_count;
        if (packetBytes == 0)
            return room;
        const std::uint64_t allowance = Allowance();
        const std::uint64_t free = allowance > m_pace.Waiting() ? allowance - m_pace.Waiting() : 0;
        return static_cast<std::size_t>(std::min<std::uint64_t>(room, free / packetBytes));
    }

    std::uint32_t SendBacklog::StallCheckIn(std::uint32_t now) const
    {
        std::uint32_t due = StallDueIn(now);
        // The line of a write that waited the reply budget comes when it is due.
        const std::uint32_t oldest = m_pace.OldestWaitMs(now);
        if (!m_toldSlow && m_pace.Waiting() > 0)
            due = std::min(due, oldest < c_replyBudgetMs ? c_replyBudgetMs - oldest : 0);
        return due;
    }

    std::uint32_t SendBacklog::HeldQuietMs(std::uint32_t now) const
    {
        return std::min(now - m_lastProgress, now - m_heldAt);
    }

    std::uint32_t SendBacklog::StallDueIn(std::uint32_t now) const
    {
        if (m_probe || Ramping())
            return c_probeStepMs;
        const std::uint32_t quiet = HeldQuietMs(now);
        const std::uint32_t stall = StallMs();
        const std::uint32_t due = quiet >= stall ? 0 : stall - quiet;
        // While the link's rate rests on the first results, the next ones may show it much faster
        // (a batching host's start): the stall time is checked again at every step.
        return m_pace.StartOnly() ? std::min(due, c_probeStepMs) : due;
    }
}
