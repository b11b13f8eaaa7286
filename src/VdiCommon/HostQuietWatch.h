#pragma once
// VdiCommon::HostQuietWatch: when a host that has writes waiting and completes none of them is worth
// a warning: once it has been quiet for c_firstMs, then at most once every c_repeatMs. The owner
// tells it of every result and of the first write that waits after none did (Progress), and asks
// at its checks (Due) while writes wait; CheckIn says when the next check is worth it. Times are
// the caller's millisecond ticks (wrapping differences are fine).
//
// Plain value; used on one thread (its owner's).

#include <algorithm>
#include <cstdint>

namespace VdiCommon
{
    class HostQuietWatch
    {
    public:
        static constexpr std::uint32_t c_firstMs = 10000;
        static constexpr std::uint32_t c_repeatMs = 60000;

        // A result came, or a write began to wait after none did, at 'now'.
        void Progress(std::uint32_t now) { m_since = now; }

        std::uint32_t QuietMs(std::uint32_t now) const { return now - m_since; }

        // Whether a warning is due at 'now' (writes wait); when it is, it counts as written.
        bool Due(std::uint32_t now)
        {
            if (QuietMs(now) < c_firstMs || (m_warned && now - m_lastWarning < c_repeatMs))
                return false;
            m_warned = true;
            m_lastWarning = now;
            return true;
        }

        // The milliseconds after 'now' at which Due may next be true (at least 1).
        std::uint32_t CheckIn(std::uint32_t now) const
        {
            const std::uint32_t quiet = QuietMs(now);
            std::uint32_t wait = quiet < c_firstMs ? c_firstMs - quiet : 0;
            const std::uint32_t sinceWarning = now - m_lastWarning;
            if (m_warned && sinceWarning < c_repeatMs)
                wait = std::max(wait, c_repeatMs - sinceWarning);
            return std::max<std::uint32_t>(wait, 1);
        }

    private:
        std::uint32_t m_since = 0;
        bool m_warned = false;
        std::uint32_t m_lastWarning = 0;
    };
}
