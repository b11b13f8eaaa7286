#include "VdiCommon/CompletionPace.h"

#include <algorithm>

namespace VdiCommon
{
    void CompletionPace::Sent(std::uint32_t now, std::size_t bytes, bool held)
    {
        Elapse(now, held);
        if (m_waiting == 0)
        {
            m_carryFrom = now;
            m_carryFromSend = true;
        }
        m_sizes.push_back({static_cast<std::uint32_t>(bytes), now});
        m_waiting += bytes;
        m_largest = std::max<std::uint64_t>(m_largest, bytes);
    }

    void CompletionPace::Answered(std::uint32_t now, bool held)
    {
        Elapse(now, held);
        if (m_sizes.empty())
            return;  // a result without its packet (never expected)
        const Waiter oldest = m_sizes.front();
        m_waiting -= oldest.m_bytes;
        // The first moment starts the pace's time: what it completed waited through the start. A
        // burst's bytes count once it has carried more than a host's buffer takes (none when it ends
        // before).
        const Counted counted = Carried(now, oldest, held);
        if (counted.m_start)
            m_window = Window();
        m_window.m_bytes += counted.m_bytes;
        m_window.m_ms -= std::min(m_window.m_ms, counted.m_droppedMs);  // a dropped burst's time is not the host's
        m_answeredAny = true;
        m_sizes.pop_front();
        if (m_window.m_ms >= c_windowMs && !m_burstOn)  // a burst held apart is judged in the window it began in
            CloseWindow(held);
    }

    void CompletionPace::Windows::Take(const Window& window)
    {
        m_ring[m_next] = window;
        m_next = (m_next + 1) % c_windows;
        m_count = std::min(m_count + 1, c_windows);
    }

    CompletionPace::Window CompletionPace::Windows::Sum() const
    {
        Window sum;
        for (std::size_t i = 0; i < m_count; ++i)
        {
            sum.m_ms += m_ring[i].m_ms;
            sum.m_bytes += m_ring[i].m_bytes;
            sum.m_gap = std::max(sum.m_gap, m_ring[i].m_gap);
        }
        return sum;
    }

    std::uint32_t CompletionPace::Windows::ShortestGap() const
    {
        std::uint32_t gap = m_count != 0 ? m_ring[0].m_gap : 0;
        for (std::size_t i = 1; i < m_count; ++i)
            gap = std::min(gap, m_ring[i].m_gap);
        return gap;
    }

    std::uint32_t CompletionPace::Period() const
    {
        return m_carried.m_count < c_windows ? 0 : m_carried.ShortestGap();
    }

    std::uint64_t CompletionPace::Pace() const
    {
        if (m_taken.m_count < 2)
            return 0;
        const Window sum = m_taken.Sum();
        return sum.m_ms == 0 ? 0 : sum.m_bytes * 1000 / sum.m_ms;
    }

    CompletionPace::Counted CompletionPace::Carried(std::uint32_t now, const Waiter& packet, bool held)
    {
        const std::uint64_t bytes = packet.m_bytes;
        const std::uint32_t quiet = now - m_carryFrom;
        const std::uint32_t gap = std::min(quiet, c_gapMs);
        // The host completed the packet at once: it waited less than real time (a host's buffer,
        // late as a loaded machine may make it, or a fast link with little waiting). The first of a
        // burst: written after the last result (or when nothing waited).
        const bool atOnce = now - packet.m_at < c_spanMs;
        const bool afterLast = m_carryFromSend || static_cast<std::int32_t>(packet.m_at - m_carryFrom) >= 0;
        // A quiet after results that came one by one at the link's pace over real time is a period
        // only if the next result does not come at that pace too (a link that fell goes on at its
        // new pace): a batching host that waited for more, or a link that stopped a moment, goes on
        // at it. A timer host's results come together at its tick.
        const bool close = quiet < c_estimateMs || quiet < WriteMs() * 3 / 2;
        const bool afterRun = !close && !m_carryFromSend && m_carryFrom - m_runFrom >= c_estimateMs;
        const std::uint32_t pending = close ? 0 : m_pendingGap;  // the quiet before the last result
        m_pendingGap = 0;
        if (m_carryFromSend || !close)
            m_runFrom = now;
        m_carryFrom = now;
        m_carryFromSend = false;
        if (held && !m_carryHeld)
            m_carry = Window();  // the results before the hold came as the owner sent: none shows the link
        m_carryHeld = m_carryHeld || held;
        if (Starting(now, atOnce))
        {
            // The results of the first moment waited through the host's start: they show the link's
            // rate only over that whole wait, until results after them show it.
            m_startBytes += bytes;
            if (m_startMs == 0)
                m_startLong = quiet > c_gapMs;
            m_startMs = m_startMs != 0 ? m_startMs : std::max<std::uint32_t>(gap, 1);
            return {true, 0, 0};
        }
        Window result{gap, bytes, gap};
        std::uint64_t droppedMs = 0;
        if (!Burst(now, atOnce, atOnce && afterLast, result, droppedMs))
            return {false, 0, droppedMs};
        // A quiet longer than a timer host's slowest period with its jitter is a stop, or the host's
        // wait for what the owner held back: no period.
        const bool period = quiet <= c_gapMs + c_gapMs / 4;
        if (period && afterRun)
            m_pendingGap = result.m_gap;
        m_carry.m_gap = std::max({m_carry.m_gap, pending, period && !afterRun ? result.m_gap : 0});
        m_carry.m_ms += result.m_ms;
        m_carry.m_bytes += result.m_bytes;
        const Counted counted{false, result.m_bytes, droppedMs};
        if (m_carry.m_ms < c_windowMs)
            return counted;
        // Only a window in which the owner held data back shows the link; a slower one only when it
        // still does: results that came as the owner sent are the owner's pace (or a host's buffer
        // taking writes at once), not the link's.
        const Window taken = m_carried.Sum();
        const bool slower = taken.m_ms > 0 && m_carry.m_bytes * taken.m_ms < taken.m_bytes * m_carry.m_ms;
        if (m_carryHeld && (!slower || held))
            m_carried.Take(m_carry);
        m_carry = Window();
        m_carryHeld = held;
        return counted;
    }

    // Results the host completed at once (each within c_spanMs of its write), from one written
    // after the last result, are held apart until they have carried more than a host's buffer takes
    // (c_bufferBytes) over real time (c_spanMs): then they are the link's, joined to 'result'. A
    // burst that ends before (a result that waited c_spanMs: the link behind the buffer sets the
    // pace now) is none, however long the sender took to write it: a buffer takes writes as fast as
    // they come; 'droppedMs' is its time. False while they are held apart. A link slower than what
    // the ramp lets wait in c_spanMs (320 KB/s) makes its writes wait longer: it ends a burst at
    // once; a faster one may join it, and drains what it shows in about a second.
    bool CompletionPace::Burst(std::uint32_t now, bool atOnce, bool starts, Window& result, std::uint64_t& droppedMs)
    {
        if (m_burstOn && atOnce)
        {
            m_burst.m_ms += result.m_ms;
            m_burst.m_bytes += result.m_bytes;
            m_burst.m_gap = std::max(m_burst.m_gap, result.m_gap);
            if (m_burst.m_bytes <= c_bufferBytes || now - m_burstAt < c_spanMs)
                return false;
            result = m_burst;  // more than a buffer takes, over real time: the link's
            m_burst = Window();
            m_burstOn = false;
            return true;
        }
        droppedMs = m_burstOn ? m_burst.m_ms : 0;  // it ended before: no rate
        m_burst = Window();
        m_burstOn = false;
        if (!starts)
            return true;
        m_burstOn = true;
        m_burstAt = now;
        m_burst = result;
        return false;
    }

    // The first moment: the first result and those that come with it, and those that follow closer
    // than c_estimateMs apart until they span c_spanMs with the wait before them (a host's buffer
    // taking the first writes at once, a fast link's first results).
    bool CompletionPace::Starting(std::uint32_t now, bool atOnce)
    {
        if (m_startMs == 0)
        {
            m_startAt = now;
            m_startLast = now;
            m_startAtOnce = atOnce;
            return true;
        }
        if (m_carried.m_count != 0 || m_carry.m_ms != 0)
            return false;
        if (now != m_startLast && (now - m_startLast >= c_estimateMs || StartSpanMs() >= c_spanMs))
            return false;
        m_startLast = now;
        m_startAtOnce = m_startAtOnce && atOnce;
        return true;
    }

    bool CompletionPace::StartOnly() const
    {
        if (m_startMs == 0 || m_carried.m_count != 0)
            return false;  // no result yet, or a window shows the link
        // Results after the first moment have not spanned real time while the owner held data back.
        return !m_carryHeld || m_carry.m_ms < c_estimateMs;
    }

    std::uint64_t CompletionPace::LinkRate() const
    {
        if (StartOnly())
        {
            // A first moment the host completed at once shows no rate until it carried more than
            // a host's buffer takes: a buffer takes writes as fast as the sender writes them.
            const bool buffer = m_startAtOnce && m_startBytes <= c_bufferBytes;
            return StartSpanMs() < c_spanMs || m_startLong || buffer ? 0 : m_startBytes * 1000 / StartSpanMs();
        }
        Window sum = m_carried.Sum();
        if (m_carried.m_count == 0 && (!m_carryHeld || m_carry.m_ms == 0))
            return 0;
        if (m_carried.m_count < c_windows && m_carryHeld)  // the present window shows the link too
        {
            sum.m_ms += m_carry.m_ms;
            sum.m_bytes += m_carry.m_bytes;
        }
        return sum.m_bytes * 1000 / std::max<std::uint64_t>(sum.m_ms, 1);
    }

    std::uint64_t CompletionPace::WriteMs() const
    {
        const std::uint64_t rate = LinkRate();
        return rate != 0 ? m_largest * 1000 / rate : 0;
    }

    std::uint32_t CompletionPace::UsualGap() const
    {
        return std::max(m_carried.Sum().m_gap, m_carryHeld ? m_carry.m_gap : 0);
    }

    void CompletionPace::Elapse(std::uint32_t now, bool held)
    {
        const std::uint32_t quiet = now - m_last;
        m_last = now;
        if (held && !m_windowHeld)
            m_window = Window();  // what completed before the hold did so as the sender sent
        m_windowHeld = m_windowHeld || held;
        if (m_waiting == 0 || !m_answeredAny)
            return;
        m_window.m_ms += held ? quiet : std::min(quiet, c_windowMs);
    }

    void CompletionPace::CloseWindow(bool held)
    {
        const std::uint64_t pace = m_window.m_bytes * 1000 / m_window.m_ms;
        // Only a window in which the sender held data back (results as it sent are its own pace, or a
        // host's buffer); slower only when it still does: a window that ends after the sender
        // stopped holding back holds the host's idle time.
        if (m_windowHeld && (pace >= Pace() || held))
            m_taken.Take(m_window);
        m_window = Window();
        m_windowHeld = held;
    }
}
