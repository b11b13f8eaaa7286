#include "VdiCommon/CompletionPace.h"

#include <algorithm>

namespace VdiCommon
{
    void CompletionPace::Sent(std::uint32_t now, std::size_t bytes, bool held)
    {
        Elapse(now, held);
        m_sizes.push_back(static_cast<std::uint32_t>(bytes));
        m_waiting += bytes;
    }

    void CompletionPace::Answered(std::uint32_t now, bool held)
    {
        Elapse(now, held);
        if (m_sizes.empty())
            return;  // a result without its packet (never expected)
        m_waiting -= m_sizes.front();
        m_windowBytes += m_sizes.front();
        m_sizes.pop_front();
        if (m_windowMs >= c_windowMs)
            CloseWindow(held);
    }

    std::uint64_t CompletionPace::Bound() const
    {
        return std::max(c_floorBytes, m_pace * c_horizonMs / 1000);
    }

    void CompletionPace::Elapse(std::uint32_t now, bool held)
    {
        const std::uint32_t quiet = now - m_last;
        m_last = now;
        m_windowHeld = m_windowHeld || held;
        if (m_waiting == 0)
            return;
        m_windowMs += held ? quiet : std::min(quiet, c_windowMs);
    }

    void CompletionPace::CloseWindow(bool held)
    {
        const std::uint64_t pace = m_windowBytes * 1000 / m_windowMs;
        // Slower only when the sender held data back in the window and still does: a window
        // that ends after the sender stopped holding back holds the host's idle time.
        if (pace > m_pace || (m_windowHeld && held))
            m_pace = pace;
        m_windowMs = 0;
        m_windowBytes = 0;
        m_windowHeld = held;
    }
}
