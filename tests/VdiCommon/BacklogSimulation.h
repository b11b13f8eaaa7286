#pragma once
// The send backlog driven as the channel adapter drives it, against a simulated host on the test's
// clock (a millisecond a step, the steps where nothing can change skipped). The module always has
// data once its blast begins and passes 64 KiB chunks on while there is room (a hold when there is
// less); every turn is handled as the adapter handles it (the stall check armed, restarted and
// stopped); the session writes a ping every 12 s, withheld while the backlog has no room for it and
// written at the first result that makes room. The host is the emulator's link: a rate that changes
// and stops (rate 0) on a schedule, a lag of writes it keeps before it completes any (changing on
// the schedule too), or results delivered only every T ms for what the link carried since.
//
// Envelope() is the figure the backlog's header states, computed from the schedule for a ping.
// Used by SendBacklogGridTest.cpp (rows) and SendBacklogRandomTest.cpp (random schedules).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "VdiCommon/SendBacklog.h"

namespace BacklogSim
{
    using VdiCommon::SendBacklog;

    constexpr std::uint32_t c_start = 4294960000u;  // the tick wraps on the way
    constexpr std::uint32_t c_pingEveryMs = 12000;
    constexpr std::uint32_t c_replyTimeoutMs = 8000;
    constexpr std::uint32_t c_envelopeMs = 7000;  // the reply time-out with its margin
    constexpr std::uint32_t c_progressMs = 30000;  // some write completes in every span this long
    constexpr std::uint32_t c_quietFullMs = 1000;  // full with no result this long: a check is armed
    constexpr std::size_t c_packetBytes = 1600;
    constexpr std::size_t c_chunkPackets = 41;  // a 64 KiB chunk of the module's, with its header
    constexpr std::size_t c_pingBytes = 64;

    // From 'at' (ms from the session's connect) on, the link carries 'rate' bytes a second (0: it stops).
    struct RateAt
    {
        std::uint32_t at;
        std::uint64_t rate;
    };
    // From 'at' on, the host completes only once more than 'lag' writes wait (0 or 1: at once).
    struct LagAt
    {
        std::uint32_t at;
        std::size_t lag;
    };

    struct Schedule
    {
        std::vector<RateAt> rates;  // ordered; the first at 0
        std::vector<LagAt> lags;    // ordered; empty: at once
        std::uint32_t every = 0;    // results only every so many ms (0: as the link carries)
        std::uint32_t blastAt = 0;
        std::uint32_t runMs = 60000;
        std::uint64_t atOnce = 0;  // the host takes its first writes of so many bytes at once (a buffer)
    };

    // The schedule as a table row's text.
    inline std::string Describe(const Schedule& s)
    {
        std::string text = "{{";
        for (const RateAt& r : s.rates)
            text += "{" + std::to_string(r.at) + ", " + std::to_string(r.rate) + "}, ";
        text += "}, {";
        for (const LagAt& l : s.lags)
            text += "{" + std::to_string(l.at) + ", " + std::to_string(l.lag) + "}, ";
        return text + "}, " + std::to_string(s.every) + ", " + std::to_string(s.blastAt) + ", " +
               std::to_string(s.runMs) + (s.atOnce != 0 ? ", " + std::to_string(s.atOnce) : std::string()) + "}";
    }

    // The value of the last of the ordered 'steps' at or before 't' (0 before the first).
    template <typename Step, typename Value>
    Value ValueAt(const std::vector<Step>& steps, Value Step::*value, std::uint32_t t)
    {
        Value found = 0;
        for (const Step& step : steps)
            if (step.at <= t)
                found = step.*value;
        return found;
    }

    inline std::uint64_t RateAtTime(const Schedule& s, std::uint32_t t) { return ValueAt(s.rates, &RateAt::rate, t); }

    inline std::size_t LagAtTime(const Schedule& s, std::uint32_t t) { return ValueAt(s.lags, &LagAt::lag, t); }

    // The bytes the link carries in [from, to).
    inline double CarriedIn(const Schedule& s, std::uint32_t from, std::uint32_t to)
    {
        double bytes = 0;
        for (std::size_t i = 0; i < s.rates.size(); ++i)
        {
            const std::uint32_t a = std::max(from, s.rates[i].at);
            const std::uint32_t b = std::min(to, i + 1 < s.rates.size() ? s.rates[i + 1].at : to);
            if (b > a)
                bytes += static_cast<double>(s.rates[i].rate) * (b - a) / 1000;
        }
        return bytes;
    }

    // The next moment after 't' at which the link's rate changes (the run's end after the last).
    inline std::uint32_t NextChange(const Schedule& s, std::uint32_t t)
    {
        for (const RateAt& r : s.rates)
            if (r.at > t)
                return r.at;
        return s.runMs;
    }

    // The gap between results on a link of 'rate' whose host completes every 'every' ms (0: as the
    // link carries): a write's time, or the ticks that span it.
    inline double ResultGapMs(std::uint64_t rate, std::uint32_t every)
    {
        const double writeMs = rate != 0 ? static_cast<double>(c_packetBytes) * 1000 / static_cast<double>(rate) : 0;
        return every == 0 ? writeMs : std::max(1.0, std::ceil(writeMs / every)) * every;
    }

    // What is kept for a link of 'rate' (SendBacklog: half a second, 16 KiB to the cap), and what the
    // link carries between results where they come a stall time or more apart (SendBacklog keeps it
    // as a period): a host that completes every 'every' ms, or a link that takes that long for a write.
    inline double KeptFor(std::uint64_t rate, std::uint32_t every = 0)
    {
        const double gap = ResultGapMs(rate, every);
        const double period = gap >= SendBacklog::c_stallMs ? static_cast<double>(rate) * gap / 1000 : 0;
        return period + static_cast<double>(std::min<std::uint64_t>(
                            SendBacklog::c_capBytes,
                            std::max<std::uint64_t>(SendBacklog::c_minKeepBytes, rate * SendBacklog::c_keepMs / 1000)));
    }

    // A probe's growth over a stop of 'ms' on a link that showed 'rate' (0: none shown yet), as
    // SendBacklog::ProbeLimitAt: at the rate up to the cap, past it once 4 s passed at most at 1 MiB a
    // second (with no rate shown: 128 KiB a second to 256 KiB, then 1 MiB a second; while the rate
    // rests on the first results, at least 128 KiB a second up to the cap).
    inline double GrowthFor(std::uint64_t rate, std::uint32_t ms, bool startOnly = false)
    {
        const double growth = static_cast<double>(rate != 0 && (!startOnly || rate > SendBacklog::c_unknownRate) ? rate : SendBacklog::c_unknownRate);
        const double cap = static_cast<double>(rate != 0 ? SendBacklog::c_capBytes : SendBacklog::c_startBytes);
        const double past = static_cast<double>(rate != 0 && !startOnly ? std::min(rate, SendBacklog::c_pastCapUnknownRate)
                                                                        : SendBacklog::c_pastCapUnknownRate);
        double grown = std::min(cap, growth * ms / 1000);
        if (ms > SendBacklog::c_pastCapMs)
            grown += past * (ms - SendBacklog::c_pastCapMs) / 1000;
        return std::min(grown, static_cast<double>(SendBacklog::c_topMark * c_packetBytes));
    }

    // The first result after 'from' of a link that carries writes from then on: once it has carried
    // one since its last stop (a timer host's: at its next tick after that).
    inline std::uint32_t ResultAt(const Schedule& s, std::uint32_t from)
    {
        double carried = 0;
        std::uint32_t at = s.runMs;
        for (std::size_t i = 0; i < s.rates.size() && at == s.runMs; ++i)
        {
            const std::uint32_t a = std::max(from, s.rates[i].at);
            const std::uint32_t b = i + 1 < s.rates.size() ? s.rates[i + 1].at : s.runMs;
            if (b <= a)
                continue;
            if (s.rates[i].rate == 0)
            {
                carried = 0;  // the emulator's link keeps no credit through a stop: the write starts again
                continue;
            }
            const double ms = (static_cast<double>(c_packetBytes) - carried) * 1000 / static_cast<double>(s.rates[i].rate);
            if (a + ms < b)
                at = a + static_cast<std::uint32_t>(ms) + 1;
            carried += static_cast<double>(s.rates[i].rate) * (b - a) / 1000;
        }
        return s.every != 0 && at < s.runMs ? (at / s.every + 1) * s.every : at;
    }

    // How long a probe takes to find a need of 'need' bytes from 'from' bytes: c_pastCapMs there
    // (a stop shorter than that never lets more wait), then its growth at 1 MiB a second.
    inline double LearningMs(double need, double from)
    {
        return need > from ? SendBacklog::c_pastCapMs +
                                 (need - from) * 1000 / static_cast<double>(SendBacklog::c_pastCapUnknownRate)
                           : 0;
    }

    // When the link carries its first write after the blast (a timer host's tick after it): the
    // first result, before which no rate shows. A host that keeps writes completes once the start's
    // ramp lets its need wait, or, above it, once the probe has waited at the start's bytes and grown
    // past them to the need (no rate shown: 1 MiB a second).
    inline std::uint32_t FirstResultAt(const Schedule& s)
    {
        const std::size_t lag = LagAtTime(s, s.blastAt);
        const double need = lag > 1 ? static_cast<double>((lag + 1) * c_packetBytes) : 0;
        const double startBytes = static_cast<double>(SendBacklog::c_startBytes);
        const std::uint32_t wait = SendBacklog::RampWaitMs(c_packetBytes);
        std::uint32_t at = s.blastAt + (need > static_cast<double>(SendBacklog::c_rampFromBytes) ? wait : 0);
        at += static_cast<std::uint32_t>(LearningMs(need, startBytes));
        // A host whose need changes before then completes once its new need waits, or at once.
        for (const LagAt& l : s.lags)
            if (l.at > s.blastAt && l.at < at)
                at = std::max(l.at, s.blastAt + (l.lag > 1 && (l.lag + 1) * c_packetBytes > SendBacklog::c_rampFromBytes ? wait : 0));
        return std::min(s.runMs, ResultAt(s, std::min(at, s.runMs)));
    }

    // What the start's ramp lets wait before the first result shows a rate: 32 KiB, 256 KiB once no
    // result came within the ramp's wait (a host that keeps writes, or completes by a slow timer).
    inline double StartBytes(const Schedule& s)
    {
        const std::uint32_t first = std::min(FirstResultAt(s), s.runMs);
        const bool early = first - s.blastAt < SendBacklog::RampWaitMs(c_packetBytes);
        return static_cast<double>(early ? SendBacklog::c_rampFromBytes : SendBacklog::c_startBytes);
    }

    // How long the rate's windows take to show a change, at most (four of 250 ms, and a window's
    // lag behind the results).
    constexpr std::uint32_t c_shownLagMs = 2000;

    // The rates the windows may show at 'at': those the link carried at in the 2 s of windows
    // before it, where a stop counts for a second at most (a gap counts up to CompletionPace::c_gapMs
    // and the windows go on after it: the rate before a stop still shows after it); a stretch
    // shorter than that shows a rate between its own and those before it. {slowest, fastest}; {0, 0}
    // before the link carried.
    inline std::pair<std::uint64_t, std::uint64_t> RatesShownAt(const Schedule& s, std::uint32_t at)
    {
        std::uint64_t slowest = 0;
        std::uint64_t fastest = 0;
        std::uint32_t counted = 0;
        for (std::size_t i = s.rates.size(); i-- > 0 && counted < c_shownLagMs;)
        {
            if (s.rates[i].at >= at)
                continue;
            const std::uint32_t to = i + 1 < s.rates.size() ? std::min(at, s.rates[i + 1].at) : at;
            const std::uint32_t span = to - s.rates[i].at;
            const std::uint64_t rate = s.rates[i].rate;
            counted += rate == 0 ? std::min(span, VdiCommon::CompletionPace::c_gapMs) : span;
            if (rate == 0)
                continue;
            slowest = slowest == 0 ? rate : std::min(slowest, rate);
            fastest = std::max(fastest, rate);
        }
        return {slowest, fastest};
    }

    // The rate the windows show at 'at', at most: the fastest of RatesShownAt.
    inline std::uint64_t ShownBefore(const Schedule& s, std::uint32_t at) { return RatesShownAt(s, at).second; }

    // K + G: what waits when the ping goes at 'tp', followed from the blast as the backlog lets it
    // grow and the link drains it. The start's ramp waits at the blast; while the link carries at a
    // rate, what is kept for it tops up (half a second of it, from the first result on) and the rest
    // drains at that rate; a stop adds a probe's growth until its first result, at the rate shown in
    // the 2 s before it (none before the first result).
    inline double WaitingBound(const Schedule& s, std::uint32_t tp)
    {
        const double atTp = KeptFor(std::max(RateAtTime(s, tp), ShownBefore(s, tp)), s.every);
        if (tp <= s.blastAt)
            return atTp;
        const std::uint32_t first = FirstResultAt(s);
        std::uint32_t second = first < s.runMs ? ResultAt(s, first) : s.runMs;  // the rate shows the link
        const double start = StartBytes(s);
        // Until the second result the rate shown is the first's bytes over the wait before it (the
        // link's before a fall too), and what the ramp let wait stays allowed.
        const double firstBytes = std::min(CarriedIn(s, s.blastAt, first), start);
        const std::uint32_t firstWait = std::min<std::uint32_t>(std::max<std::uint32_t>(first - s.blastAt, 1), 1000);
        // Results that came sooner than CompletionPace::c_spanMs after the blast show no rate (a burst).
        // Nor do those after more than CompletionPace::c_gapMs (the host's start).
        const bool longWait = first - s.blastAt > VdiCommon::CompletionPace::c_gapMs;
        const auto firstRate = firstWait < VdiCommon::CompletionPace::c_spanMs || longWait
                                   ? std::uint64_t{0}
                                   : static_cast<std::uint64_t>(firstBytes * 1000 / firstWait);
        // Results closer than CompletionPace::c_estimateMs after a first that showed no rate are
        // the first moment's too, until they span CompletionPace::c_spanMs from the blast.
        // The windows show the link once results after the first moment have spanned c_estimateMs.
        if (firstRate == 0 && second < s.runMs && second - first < VdiCommon::CompletionPace::c_estimateMs)
            second = std::min(s.runMs, ResultAt(s, std::max(second, s.blastAt + VdiCommon::CompletionPace::c_spanMs) +
                                                       VdiCommon::CompletionPace::c_estimateMs));
        std::vector<std::uint32_t> moments{s.blastAt, tp};
        for (const std::uint32_t t : {first, second})
            if (t > s.blastAt && t < tp)
                moments.push_back(t);
        for (const RateAt& r : s.rates)
            for (const std::uint32_t t : {r.at, r.at + c_shownLagMs})  // a change, and when the windows show it
                if (t > s.blastAt && t < tp)
                    moments.push_back(t);
        std::sort(moments.begin(), moments.end());
        moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
        // What waited when the first result came stays allowed too, up to the cap: a host that keeps
        // writes completes its first once its need waits.
        const std::size_t lagAtFirst = first < s.runMs ? LagAtTime(s, first) : 0;
        const double waitedAtFirst = lagAtFirst > 1 ? static_cast<double>((lagAtFirst + 1) * c_packetBytes) : 0;
        const double startKept = std::max({start, KeptFor(firstRate),
                                           std::min(waitedAtFirst, static_cast<double>(SendBacklog::c_capBytes))});
        double waiting = start;
        for (std::size_t i = 0; i + 1 < moments.size(); ++i)
        {
            const std::uint32_t a = moments[i];
            const std::uint32_t b = moments[i + 1];
            const std::uint64_t rate = RateAtTime(s, a);
            if (a == first)
            {
                // Until the second result a probe grows at the rate the first results showed.
                waiting += GrowthFor(firstRate, std::min(second, tp) - first, true);
            }
            const std::uint64_t before = a > 0 ? RateAtTime(s, a - 1) : 0;
            if (rate != 0 && a > first && rate < before)
            {
                // A fall: no result comes for a write's time at the new rate, a stall to the backlog,
                // whose probe grows at the rate shown before until that result.
                waiting += GrowthFor(ShownBefore(s, a), std::min(ResultAt(s, a), tp) - a);
            }
            if (rate != 0)
            {
                // What is kept is for the rate the windows show: after a fall, the rate before it
                // until they show the fall; the link drains it at the rate it fell to.
                const double kept = KeptFor(std::max(rate, ShownBefore(s, a)), s.every);
                const double floor = a < first ? start : std::max(kept, a < second ? startKept : 0.0);
                waiting = std::max(waiting - static_cast<double>(rate) * (b - a) / 1000, floor);
                continue;
            }
            if (a > s.blastAt && RateAtTime(s, a - 1) == 0)
                continue;  // the same stop, grown already
            std::uint32_t end = a;
            while (end < s.runMs && RateAtTime(s, end) == 0)
                end = NextChange(s, end);
            // A probe that began before the stop (no result since the blast) grows on from where
            // it was: from the quiet it had then.
            const bool rateShown = a > first && (firstRate != 0 || a > second);
            const std::uint64_t shown = rateShown ? ShownBefore(s, a) : 0;
            // A host that keeps writes may have been quiet up to the probe's wait at the cap when
            // the stop began (it waits for its need): the probe may grow past the cap from then on.
            const std::uint32_t quiet = a <= first ? a - s.blastAt : LagAtTime(s, a) > 1 ? SendBacklog::c_pastCapMs : 0;
            // Before later results show the link the rate rests on the first: past the cap at 1 MiB a
            // second. 'second' is the soonest they can show it; a stop that begins within a span
            // after it may still find the rate resting on the first results.
            const bool startOnly = a < second + VdiCommon::CompletionPace::c_spanMs;
            waiting += GrowthFor(shown, quiet + std::min(ResultAt(s, end), tp) - a, startOnly) -
                       GrowthFor(shown, quiet, startOnly);
        }
        return std::max(waiting, atTp);
    }

    // A need above the cap that grows by more than a quarter is found again, from a quarter above
    // it (the level the probe may reach at once): each such growth whose finding can overlap the
    // ping's wait, from its start until 'until'. (One from below the cap is the first finding.)
    inline double RelearningMs(const Schedule& s, std::uint32_t tp, std::uint32_t until)
    {
        double ms = 0;
        double before = 0;
        for (const LagAt& l : s.lags)
        {
            const double need = l.lag > 1 ? static_cast<double>((l.lag + 1) * c_packetBytes) : 0;
            const double from = std::max(static_cast<double>(SendBacklog::c_capBytes), before + before / 4);
            const double again = before > static_cast<double>(SendBacklog::c_capBytes) ? LearningMs(need, from) : 0;
            if (l.at <= until && l.at + again > tp)
                ms += again;
            before = need;
        }
        return ms;
    }

    // The envelope for a ping written at 'tp', in ms (SendBacklog.h), term for term:
    //     W = P + T + L + 5/4 N / Rn + S + (K + G) / Rmin + X
    // P: every stop that begins by 'horizon' (the reply time-out), whole: the ping waits through it to
    // its end; T: the host's period; N: the most the host needed from 20 s before (a need learnt
    // stays until it is checked again) until 'until' (a host that begins to keep writes while the
    // ping waits keeps the ping too), with a quarter more for the host's batch; L: the wait at the
    // cap while a need above it (256 KiB before a rate shows) is learnt, and the probe's growth past
    // it to the need at 1 MiB a second, and again for a need that grows by more than a quarter
    // (RelearningMs); Rn: the slowest rate the windows can show from when the need began
    // (RatesShownAt); S: four stalls and probe steps for a need within what is kept while the
    // windows show a stop; K + G: what waits when the ping goes (WaitingBound); Rmin: the slowest
    // rate the link carries at while the ping waits (by the horizon, and through the stops counted
    // to the rate after the last); X: a write's time at Rmin.
    inline double EnvelopeUntil(const Schedule& s, std::uint32_t tp, std::uint32_t until, std::uint32_t horizon)
    {
        double rmin = 0;
        double stopped = 0;
        std::uint32_t end = horizon;  // the ping waits through the stops that begin by the horizon
        for (std::size_t i = 0; i < s.rates.size(); ++i)
        {
            const std::uint32_t next = i + 1 < s.rates.size() ? s.rates[i + 1].at : s.runMs;
            const std::uint32_t a = std::max(tp, s.rates[i].at);
            if (next <= a || s.rates[i].at > end)
                continue;
            if (s.rates[i].rate == 0)
            {
                stopped += next - a;
                end = std::max(end, next);
            }
            else if (rmin == 0 || static_cast<double>(s.rates[i].rate) < rmin)
                rmin = static_cast<double>(s.rates[i].rate);
        }
        if (rmin == 0)
            return 1e9;
        std::size_t lag = 0;
        for (std::uint32_t t = tp > 20000 ? tp - 20000 : 0; t <= until; t += 100)
            lag = std::max(lag, LagAtTime(s, t));
        for (const LagAt& l : s.lags)
            lag = l.at > tp && l.at <= until ? std::max(lag, l.lag) : lag;
        double need = lag > 1 ? static_cast<double>((lag + 1) * c_packetBytes) : 0;
        const double waiting = WaitingBound(s, tp);
        // A need above the cap is found by a probe that waits c_pastCapMs at the cap, then grows to
        // it at most at 1 MiB a second; a need not yet believed is offered at the rate the link
        // showed when it began (the slowest from 2 s before the host's lag began, or the blast, on;
        // through a stop, the rate before it).
        const double startBytes = static_cast<double>(SendBacklog::c_startBytes);
        const double learning = LearningMs(need, startBytes) + RelearningMs(s, tp, until);
        double rneed = rmin;
        std::uint32_t needFrom = s.blastAt;
        std::size_t lagBefore = 0;  // a need that changes to another is the same need: it began when the first did
        for (const LagAt& l : s.lags)
        {
            needFrom = l.at <= tp && l.lag > 1 && lagBefore <= 1 ? std::max(needFrom, l.at) : needFrom;
            lagBefore = l.lag;
        }
        for (const LagAt& l : s.lags)  // a need that began only while the ping waits
            needFrom = l.at > tp && l.at <= until && l.lag > 1 && LagAtTime(s, tp) <= 1 ? l.at : needFrom;
        // The windows may show any rate the link carried at in their span before the need began
        // (through a stop, the rates before it), and any it carried at since.
        const std::uint64_t shownAtNeed = need > 0 ? RatesShownAt(s, needFrom).first : 0;
        rneed = shownAtNeed != 0 ? std::min(rneed, static_cast<double>(shownAtNeed)) : rneed;
        for (std::size_t i = 0; need > 0 && i < s.rates.size(); ++i)
        {
            const std::uint32_t next = i + 1 < s.rates.size() ? s.rates[i + 1].at : s.runMs;
            if (s.rates[i].rate != 0 && next > needFrom && s.rates[i].at < std::max(tp, needFrom + 1))
                rneed = std::min(rneed, static_cast<double>(s.rates[i].rate));
        }
        // The link carries whole writes: a result comes once its write is carried, a write's time at
        // the slowest rate after the bytes before it.
        const double write = static_cast<double>(c_packetBytes) * 1000 / rmin;
        // A host that keeps writes completes them in batches, down to three quarters of its need: the
        // ping's batch completes once writes behind it fill the need again, a quarter of it.
        const double batch = need / 4;
        // A need within what is kept for the link is not learnt: after a stop, what is kept rests on
        // the pace with the stop's second in its windows and may fall below the need, so each of the
        // four batches the ping's need takes may wait a stall and a probe's step, while the windows
        // still show the stop (from a stop that ends in their span before the ping, or while it waits).
        const bool stopShown = stopped > 0 ||
                               std::any_of(s.rates.begin(), s.rates.end(), [&](const RateAt& r) {
                                   return r.rate == 0 && r.at < tp && NextChange(s, r.at) + c_shownLagMs > tp;
                               });
        const double restall = need > 0 && need <= KeptFor(static_cast<std::uint64_t>(rmin)) && stopShown
                                   ? 4.0 * (SendBacklog::c_stallMs + SendBacklog::c_probeStepMs)
                                   : 0;
        return stopped + s.every + learning + (need + batch) * 1000 / rneed + waiting * 1000 / rmin + write +
               restall;
    }

    // The envelope for a ping written at 'tp': a need that begins before the figure without it (and
    // the reply's margin) has passed is one the ping waits behind; the stops and the rates are those within the reply
    // time-out from 'tp' (a stop that begins then counts whole: the ping waits through it).
    inline double Envelope(const Schedule& s, std::uint32_t tp)
    {
        // The ping may wait past the figure by the checks' steps: the reply's margin counts too.
        const double before = EnvelopeUntil(s, tp, tp, tp + c_replyTimeoutMs);
        const double until = std::min<double>(before + c_replyTimeoutMs - c_envelopeMs, c_replyTimeoutMs);
        return EnvelopeUntil(s, tp, tp + static_cast<std::uint32_t>(until), tp + c_replyTimeoutMs);
    }

    // A random schedule, the same for the same seed: the blast within the first 11 s; a link of
    // 4 KB/s to 8 MB/s (even on a log scale) that rises or falls to another such rate up to three
    // times and stops for 0.1 to 10 s once or twice (one to several a minute); a host that completes
    // at once, once more than 150 to 975 writes wait, or every 100 to 1000 ms; a third of them
    // change their need once (to another lag, or to none). 34 s: the pings at 12 s and 24 s and
    // their replies.
    inline Schedule RandomSchedule(std::uint64_t seed)
    {
        std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
        auto next = [&state]() {  // splitmix64: the same numbers on every platform
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return z ^ (z >> 31);
        };
        auto below = [&next](std::uint64_t n) { return static_cast<std::uint32_t>(next() % n); };
        auto rate = [&next]() {
            const double u = static_cast<double>(next() >> 11) / 9007199254740992.0;
            return static_cast<std::uint64_t>(4000.0 * std::pow(2000.0, u));
        };
        Schedule s;
        s.runMs = 34000;
        s.blastAt = below(11000);
        std::vector<std::pair<std::uint32_t, std::uint64_t>> changes{{0, rate()}};
        for (std::uint32_t n = below(4); n > 0; --n)
            changes.push_back({1 + below(s.runMs - 1), rate()});
        std::sort(changes.begin(), changes.end());
        std::vector<std::pair<std::uint32_t, std::uint32_t>> stops;
        for (std::uint32_t n = 1 + below(2); n > 0; --n)
            stops.push_back({below(s.runMs), 100 + below(9901)});
        std::vector<std::uint32_t> moments;
        for (const auto& c : changes)
            moments.push_back(c.first);
        for (const auto& stop : stops)
        {
            moments.push_back(stop.first);
            moments.push_back(std::min(s.runMs, stop.first + stop.second));
        }
        std::sort(moments.begin(), moments.end());
        moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
        for (const std::uint32_t t : moments)
        {
            if (t >= s.runMs)
                continue;
            std::uint64_t r = 0;
            for (const auto& c : changes)
                r = c.first <= t ? c.second : r;
            for (const auto& stop : stops)
                r = t >= stop.first && t < stop.first + stop.second ? 0 : r;
            if (s.rates.empty() || s.rates.back().rate != r)
                s.rates.push_back({t, r});
        }
        const std::uint32_t kind = below(3);
        if (kind == 1)
            s.lags.push_back({0, 150 + below(826)});
        if (kind == 2)
            s.every = 100 + below(901);
        if (kind != 2 && below(3) == 0)
            s.lags.push_back({1 + below(s.runMs - 1), below(2) == 0 ? 0 : 150 + below(826)});
        return s;
    }

    struct PingSeen
    {
        std::uint32_t writtenAt;
        std::uint32_t wait;  // to its result, or to the run's end
        bool answered;
    };

    // What a run saw.
    struct Seen
    {
        std::vector<PingSeen> pings;
        std::uint32_t longestWithheld = 0;
        std::uint32_t longestQuiet = 0;  // with no write completed, from the blast on
        std::uint64_t carried = 0;
        double allowed = 0;  // what the link's rate let it carry
        std::uint64_t mostWaiting = 0;
        std::size_t mostCount = 0;
        std::uint32_t uncheckedMs = 0;  // full, no result for a second, and no check armed
        int beyond = 0;                 // lines saying the host's need is past what a reply allows
        std::vector<std::uint32_t> toldAt;  // the lines that say why a ping may be late: those, and a probe's
    };

    // Whether a line said why a ping written at 'writtenAt' may be late before its reply was due: the
    // host's need past the budget, what waits past what the link now carries in time or a write that
    // waited the reply budget (told once while it lasts), or a probe (no write completed for the stall
    // time).
    inline bool Told(const Seen& seen, std::uint32_t writtenAt)
    {
        return std::any_of(seen.toldAt.begin(), seen.toldAt.end(),
                           [writtenAt](std::uint32_t at) { return at <= writtenAt + c_replyTimeoutMs; });
    }

    class Simulation
    {
    public:
        explicit Simulation(const Schedule& schedule) : m_s(schedule), m_lastResult(schedule.blastAt) {}

        // Called after every step with the run's millisecond and the backlog (a seed's trace).
        void Trace(std::function<void(std::uint32_t, const SendBacklog&)> trace) { m_trace = std::move(trace); }

        Seen Run()
        {
            m_t = 0;
            while (m_t < m_s.runMs)
            {
                Step();
                Skip(NextEvent());
            }
            Finish();
            return m_seen;
        }

    private:
        struct Queued
        {
            std::size_t bytes;
            int ping;  // its index, or -1: the module's
        };

        std::uint32_t Now() const { return c_start + m_t; }

        void Step()
        {
            if (m_armed && static_cast<std::int32_t>(Now() - m_due) >= 0)
                CheckStall();
            if (m_t > 0 && m_t % c_pingEveryMs == 0)
                PingDue();
            Link();
            if (m_t >= m_s.blastAt)
                Send();
            Observe(1);
            if (m_trace)
                m_trace(m_t, m_backlog);
        }

        // The next millisecond at which anything may change: the next step while the module sends
        // or the link carries a write this millisecond, else the stall check, the ping, a change of
        // the schedule, a timer host's tick, the link's next write.
        std::uint32_t NextEvent() const
        {
            const std::uint32_t next = m_t + 1;
            if (m_t + 1 >= m_s.runMs || (m_t >= m_s.blastAt && !m_backlog.Full()) || m_t + 1 == m_s.blastAt)
                return next;
            std::uint32_t event = m_s.runMs;
            event = std::min(event, (m_t / c_pingEveryMs + 1) * c_pingEveryMs);
            if (m_s.blastAt > m_t)
                event = std::min(event, m_s.blastAt);
            if (m_armed)
                event = std::min(event, m_t + std::max<std::uint32_t>(1, m_due - Now()));
            for (const RateAt& r : m_s.rates)
                if (r.at > m_t)
                    event = std::min(event, r.at);
            for (const LagAt& l : m_s.lags)
                if (l.at > m_t)
                    event = std::min(event, l.at);
            if (m_s.every != 0 && !m_carriedHeld.empty())
                event = std::min(event, (m_t / m_s.every + 1) * m_s.every);
            if (m_s.every == 0 && !m_carriedHeld.empty())
                return next;
            const std::uint64_t rate = RateAtTime(m_s, m_t);
            if (rate != 0 && !m_host.empty() && (m_batch || m_host.size() > Lag()))
            {
                const double perMs = static_cast<double>(rate) / 1000;
                const double short_ = static_cast<double>(m_host.front().bytes) - m_credit;
                const std::uint32_t ms = short_ <= perMs ? 1 : static_cast<std::uint32_t>(short_ / perMs) + 1;
                event = std::min(event, m_t + ms - 1);
            }
            return std::max(event, next);
        }

        // The milliseconds before 'to' in which nothing changes: the link's credit grows, the
        // counters count.
        void Skip(std::uint32_t to)
        {
            if (to > m_t + 1)
            {
                const std::uint32_t span = to - m_t - 1;
                const double rate = static_cast<double>(RateAtTime(m_s, m_t + 1));
                if (rate > 0 && !m_host.empty() && (m_batch || m_host.size() > Lag()))
                    m_credit = std::min(std::max(rate / 50, 2.0 * c_packetBytes), m_credit + rate * span / 1000);
                else
                    m_credit = 0;
                m_seen.allowed += rate * span / 1000;
                m_t += 1;
                Observe(span);
                m_t += span - 1;
            }
            m_t = to;
        }

        std::size_t Lag() const { return LagAtTime(m_s, m_t); }

        // As the adapter's TellTurn: Began or Raised (re)arms the stall check, Ended stops it
        // unless a probe runs (the sender goes again at its step, later in this millisecond).
        void Handle(unsigned turn)
        {
            m_seen.beyond += (turn & SendBacklog::Beyond) != 0 ? 1 : 0;
            if ((turn & (SendBacklog::Beyond | SendBacklog::Slow | SendBacklog::Raised)) != 0)
                m_seen.toldAt.push_back(m_t);
            if ((turn & (SendBacklog::Began | SendBacklog::Raised)) != 0)
                Arm();
            if ((turn & SendBacklog::Ended) != 0 && !m_backlog.Probing())
                m_armed = false;
        }

        void Arm()
        {
            m_due = Now() + m_backlog.StallCheckIn(Now());
            m_armed = true;
        }

        void CheckStall()
        {
            m_armed = false;
            if (!m_backlog.Full() && !m_backlog.Probing())
                return;
            Handle(m_backlog.Stall(Now()));
            if (m_backlog.Full() || m_backlog.Probing())
                Arm();
        }

        // The module: a chunk, or as much of it as has room (a hold when that is less).
        void Send()
        {
            if (m_backlog.Full())
                return;
            const std::size_t room = m_backlog.Room(c_packetBytes);
            if (room < c_chunkPackets)
                Handle(m_backlog.Hold(Now()));
            for (std::size_t n = std::min(room, c_chunkPackets); n > 0; --n)
                Write(c_packetBytes, -1);
        }

        void Write(std::size_t bytes, int ping)
        {
            Handle(m_backlog.Sent(Now(), bytes));
            if (m_atOnce + bytes <= m_s.atOnce && m_host.empty())
            {
                m_atOnce += bytes;  // the host's buffer takes it: its result comes at the next step
                m_seen.allowed += static_cast<double>(bytes);
                m_carriedHeld.push_back({bytes, ping});
                return;
            }
            m_atOnce = m_s.atOnce;
            m_host.push_back({bytes, ping});
        }

        void PingDue()
        {
            if (m_backlog.RoomForOwnPacket())
                return WritePing();
            if (!m_withheld)
                m_withheldAt = m_t;
            m_withheld = true;
        }

        void WritePing()
        {
            if (m_withheld)
                m_seen.longestWithheld = std::max(m_seen.longestWithheld, m_t - m_withheldAt);
            m_withheld = false;
            m_seen.pings.push_back({m_t, 0, false});
            Write(c_pingBytes, static_cast<int>(m_seen.pings.size() - 1));
        }

        // The emulator's link (Host::LinkLoop and Carry): credit at the rate, capped at 20 ms of
        // it and two writes; with a lag, nothing until more than the lag wait, then the oldest as
        // credit covers them down to three quarters of the lag; an idle link saves nothing. The
        // results are delivered after the writes due are taken (a timer host's at its next tick),
        // each one as the adapter counts it.
        void Link()
        {
            const std::uint64_t rateNow = RateAtTime(m_s, m_t);
            if (rateNow == 0)
                m_credit = 0;
            const double rate = static_cast<double>(rateNow);
            if (rateNow != 0)
            {
                m_credit = std::min(std::max(rate / 50, 2.0 * c_packetBytes), m_credit + rate / 1000);
                m_seen.allowed += rate / 1000;
                const std::size_t lag = Lag();
                m_batch = m_batch || m_host.size() > lag;
                const std::size_t keep = m_batch ? lag - lag / 4 : m_host.size();
                while (m_host.size() > keep && m_credit >= static_cast<double>(m_host.front().bytes))
                {
                    m_credit -= static_cast<double>(m_host.front().bytes);
                    m_carriedHeld.push_back(m_host.front());
                    m_host.pop_front();
                }
                if (m_host.size() <= keep)
                {
                    m_batch = false;
                    m_credit = 0;
                }
            }
            if (m_s.every != 0 && m_t % m_s.every != 0)
                return;
            while (!m_carriedHeld.empty())  // a result adds no write to it
            {
                const Queued w = m_carriedHeld.front();
                m_carriedHeld.pop_front();
                Result(w);
            }
        }

        // As the adapter's CountAnswered, then a withheld ping goes if there is room for it.
        void Result(const Queued& w)
        {
            m_seen.carried += w.bytes;
            m_seen.longestQuiet = std::max(m_seen.longestQuiet, m_t - std::min(m_t, m_lastResult));
            m_lastResult = m_t;
            if (w.ping >= 0)
            {
                PingSeen& p = m_seen.pings[static_cast<std::size_t>(w.ping)];
                p.answered = true;
                p.wait = m_t - p.writtenAt;
            }
            Handle(m_backlog.Answered(Now()));
            if (m_withheld && m_backlog.RoomForOwnPacket())
                WritePing();
        }

        // 'span' milliseconds from m_t on, in which nothing changed.
        void Observe(std::uint32_t span)
        {
            m_seen.mostWaiting = std::max(m_seen.mostWaiting, m_backlog.Pace().Waiting());
            m_seen.mostCount = std::max(m_seen.mostCount, m_backlog.Count());
            if (!m_backlog.Full() || m_armed || m_t < m_lastResult)
                return;
            const std::uint32_t quietAtEnd = m_t + span - 1 - m_lastResult;
            if (quietAtEnd >= c_quietFullMs)
                m_seen.uncheckedMs += std::min(span, quietAtEnd - c_quietFullMs + 1);
        }

        void Finish()
        {
            for (PingSeen& p : m_seen.pings)
                if (!p.answered)
                    p.wait = m_s.runMs - p.writtenAt;
            if (m_withheld)
                m_seen.longestWithheld = std::max(m_seen.longestWithheld, m_s.runMs - m_withheldAt);
            m_seen.longestQuiet = std::max(m_seen.longestQuiet, m_s.runMs - std::min(m_s.runMs, m_lastResult));
        }

        const Schedule m_s;
        SendBacklog m_backlog;
        std::uint32_t m_t = 0;
        bool m_armed = false;  // the stall check
        std::uint32_t m_due = 0;
        std::deque<Queued> m_host;
        std::deque<Queued> m_carriedHeld;  // carried, the results not yet delivered
        double m_credit = 0;
        std::uint64_t m_atOnce = 0;  // what the host's buffer took at once
        bool m_batch = false;
        std::uint32_t m_lastResult;
        bool m_withheld = false;
        std::uint32_t m_withheldAt = 0;
        Seen m_seen;
        std::function<void(std::uint32_t, const SendBacklog&)> m_trace;
    };
}
