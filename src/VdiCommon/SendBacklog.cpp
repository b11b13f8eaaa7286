#include "VdiCommon/SendBacklog.h"

#include <algorithm>

namespace VdiCommon
{
    unsigned SendBacklog::Sent(std::uint32_t now, std::size_t bytes)
    {
        m_pace.Sent(now, bytes, m_full);
        ++m_count;
        if (m_full || (m_count <= m_mark && !PaceOver()))
            return None;
        return Begin(now);
    }

    unsigned SendBacklog::Hold(std::uint32_t now)
    {
        return m_full ? None : Begin(now);
    }

    unsigned SendBacklog::Begin(std::uint32_t now)
    {
        m_full = true;
        m_lastProgress = now;
        m_began = m_count;
        m_resumeAt = !RaisedMark() ? c_lowWater : m_count > m_releaseStep ? m_count - m_releaseStep : 0;
        return Began;
    }

    unsigned SendBacklog::Answered(std::uint32_t now)
    {
        m_pace.Answered(now, m_full);
        if (m_count > 0)
            --m_count;  // a result without its packet (never expected) does not wrap the count
        m_lastProgress = now;
        unsigned turn = None;
        if (m_full && m_count <= m_resumeAt && PaceResumable())
        {
            m_full = false;
            turn |= Ended;
        }
        if (RaisedMark() && m_count <= c_lowWater)
        {
            m_mark = c_highWater;
            m_resumeAt = c_lowWater;
            m_releaseStep = c_releaseStep;
            m_paceOff = false;
            turn |= Lowered;
        }
        return turn;
    }

    unsigned SendBacklog::Stall(std::uint32_t now)
    {
        if (!m_full || now - m_lastProgress < c_stallMs)
            return None;
        if (!RaisedMark())
            return m_count <= c_stallWater ? Raise() : None;
        // A stall while raised: the host needs more waiting than the time bound lets wait.
        m_paceOff = true;
        // Results took the period down by less than the step and then stopped: the host's batch.
        const bool progress = m_count < m_began;
        if (progress)
            m_releaseStep = std::min(m_releaseStep, m_began - m_count);
        if (m_mark < c_topMark && m_count <= std::min(m_mark + c_raiseStep, c_topMark))
            return Raise();
        if (!progress || m_count > m_mark)
            return None;
        m_full = false;
        m_resumeAt = m_mark + 1 - m_releaseStep;
        return Ended;
    }

    unsigned SendBacklog::Raise()
    {
        m_mark = RaisedMark() ? std::min(m_mark + c_raiseStep, c_topMark) : c_stallWater;
        m_full = false;
        m_resumeAt = m_mark + 1 - m_releaseStep;
        return Raised | Ended;
    }

    std::uint32_t SendBacklog::StallCheckIn(std::uint32_t now) const
    {
        const std::uint32_t quiet = now - m_lastProgress;
        // Above the top mark only a result can help: look again a whole interval later.
        if (m_count > c_topMark || quiet >= c_stallMs)
            return c_stallMs;
        return c_stallMs - quiet;
    }
}
