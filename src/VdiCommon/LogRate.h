#pragma once
// VdiCommon::LogRate: at most one log line of a kind per interval (one second by default). A line
// that comes within the interval of the last one written is left out and counted; the next line
// written tells how many were left out ("LeftOutText"). An owner that wants the last line left out
// written once its interval has ended, unless a later line has come, asks PendingDueIn when to
// look and Flush then, or FlushNow when it stops. Times are the caller's millisecond ticks (wrapping differences are fine).
//
// Plain value; used on one thread (its owner's).

#include <cstdint>
#include <string>

namespace VdiCommon
{
    class LogRate
    {
    public:
        static constexpr std::uint32_t c_intervalMs = 1000;

        // Whether a line due at 'now' is written; when it is, LeftOut() tells how many lines were
        // left out before it, until the next call.
        bool Allow(std::uint32_t now)
        {
            if (m_written && now - m_lastMs < c_intervalMs)
            {
                ++m_pending;
                return false;
            }
            m_leftOut = m_pending;
            m_pending = 0;
            m_written = true;
            m_lastMs = now;
            return true;
        }

        // The last line left out, due at 'now': whether it is written now (its interval has ended);
        // when it is, LeftOut() tells how many were left out before it, until the next call.
        bool Flush(std::uint32_t now)
        {
            if (m_pending == 0 || now - m_lastMs < c_intervalMs)
                return false;
            m_leftOut = m_pending - 1;
            m_pending = 0;
            m_lastMs = now;
            return true;
        }

        // The last line left out, written now whatever the interval (its owner stops): whether there
        // is one; when there is, LeftOut() tells how many were left out before it.
        bool FlushNow()
        {
            if (m_pending == 0)
                return false;
            m_leftOut = m_pending - 1;
            m_pending = 0;
            return true;
        }

        // Whether lines were left out since the last one written.
        bool Pending() const { return m_pending > 0; }
        // The milliseconds after 'now' at which the interval of the last line written ends (0: it has).
        std::uint32_t PendingDueIn(std::uint32_t now) const
        {
            const std::uint32_t since = now - m_lastMs;
            return since >= c_intervalMs ? 0 : c_intervalMs - since;
        }

        unsigned LeftOut() const { return m_leftOut; }

        // "" when none was left out, else " (N more times since the last line)", to append to a line.
        std::string LeftOutText() const
        {
            if (m_leftOut == 0)
                return std::string();
            return " (" + std::to_string(m_leftOut) + (m_leftOut == 1 ? " more time" : " more times") +
                   " since the last line)";
        }

    private:
        bool m_written = false;
        std::uint32_t m_lastMs = 0;
        unsigned m_pending = 0;  // left out since the last line written
        unsigned m_leftOut = 0;  // left out before the last line written
    };
}
