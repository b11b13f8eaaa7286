#include "VdiCommon/CompletionPace.h"

#include <algorithm>

namespace VdiCommon
{
    void CompletionPace::Sent(std::uint32_t now, std::size_t bytes, bool held)
    {
        Elapse(now, held);
        if (m_waiting == 0)
            m_carryFrom = now;
        m_sizes.push_back({static_cast<std::uint32_t>(bytes), now});
        m_waiting += bytes;
        m_largest = std::max<std::uint64_t>(m_largest, bytes);
    }

    void CompletionPace::Answered(std::uint32_t now, bool held)
    {
        Elapse(now, held);
        if (m_sizes.empty())
            return;  // a result without its packet (never expected)
        const std::uint32_t bytes = m_sizes.front().m_bytes;
        m_waiting -= bytes;
        // The first moment starts the pace's time: what it completed waited through the start.
        if (Carried(now, bytes, held))
            m_window = Window();
        else
            m_window.m_bytes += bytes;
        m_answeredAny = true;
        m_sizes.pop_front();
        if (m_window.m_ms >= c_windowMs)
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

    bool CompletionPace::Carried(std::uint32_t now, std::uint64_t bytes, bool held)
    {
        const std::uint32_t quiet = now - m_carryFrom;
        const std::uint32_t gap = std::min(quiet, c_gapMs);
        m_carryFrom = now;
        m_carryHeld = m_carryHeld || held;
        if (Starting(now))
        {
            // The results of the first moment waited through the host's start: they show the link's
            // rate only over that whole wait, until results after them show it.
            m_startBytes += bytes;
            if (m_startMs == 0)
                m_startLong = quiet > c_gapMs;
            m_startMs = m_startMs != 0 ? m_startMs : std::max<std::uint32_t>(gap, 1);
            return true;
        }
        // A quiet longer than a timer host's slowest period with its jitter is a stop, or the host's
        // wait for what the owner held back: no period.
        m_carry.m_gap = std::max(m_carry.m_gap, quiet <= c_gapMs + c_gapMs / 4 ? gap : 0);
        m_carry.m_ms += gap;
        m_carry.m_bytes += bytes;
        if (m_carry.m_ms < c_windowMs)
            return false;
        // Slower only when the owner held data back in the window and still does: results that came
        // as slowly as the owner sent are the owner's pace, not the link's.
        const Window taken = m_carried.Sum();
        const bool slower = taken.m_ms > 0 && m_carry.m_bytes * taken.m_ms < taken.m_bytes * m_carry.m_ms;
        if (!slower || (m_carryHeld && held))
            m_carried.Take(m_carry);
        m_carry = Window();
        m_carryHeld = held;
        return false;
    }

    // The first moment: the first result and those that come with it, and those that follow closer
    // than c_estimateMs apart until they span c_spanMs with the wait before them (a host's buffer
    // taking the first writes at once, a fast link's first results).
    bool CompletionPace::Starting(std::uint32_t now)
    {
        if (m_startMs == 0)
        {
            m_startAt = now;
            m_startLast = now;
            return true;
        }
        if (m_carried.m_count != 0 || m_carry.m_ms != 0)
            return false;
        if (now != m_startLast && (now - m_startLast >= c_estimateMs || StartSpanMs() >= c_spanMs))
            return false;
        m_startLast = now;
        return true;
    }

    bool CompletionPace::StartOnly() const
    {
        if (m_startMs == 0 || m_carried.m_count != 0)
            return false;  // no result yet, or a window shows the link
        return m_carry.m_ms < c_estimateMs;  // results after the first moment have not spanned real time
    }

    std::uint64_t CompletionPace::LinkRate() const
    {
        if (StartOnly())
            return StartSpanMs() < c_spanMs || m_startLong ? 0 : m_startBytes * 1000 / StartSpanMs();
        Window sum = m_carried.Sum();
        if (m_carried.m_count == 0 && m_carry.m_ms == 0)
            return 0;
        if (m_carried.m_count < c_windows)
        {
            sum.m_ms += m_carry.m_ms;
            sum.m_bytes += m_carry.m_bytes;
        }
        return sum.m_bytes * 1000 / std::max<std::uint64_t>(sum.m_ms, 1);
    }

    std::uint32_t CompletionPace::UsualGap() const
    {
        return std::max(m_carried.Sum().m_gap, m_carried.m_count < c_windows ? m_carry.m_gap : 0);
    }

    void CompletionPace::Elapse(std::uint32_t now, bool held)
    {
        const std::uint32_t quiet = now - m_last;
        m_last = now;
        m_windowHeld = m_windowHeld || held;
        if (m_waiting == 0 || !m_answeredAny)
            return;
        m_window.m_ms += held ? quiet : std::min(quiet, c_windowMs);
    }

    void CompletionPace::CloseWindow(bool held)
    {
        const std::uint64_t pace = m_window.m_bytes * 1000 / m_window.m_ms;
        // Slower only when the sender held data back in the window and still does: a window that
        // ends after the sender stopped holding back holds the host's idle time.
        if (pace >= Pace() || (m_windowHeld && held))
            m_taken.Take(m_window);
        m_window = Window();
        m_windowHeld = held;
    }
}
