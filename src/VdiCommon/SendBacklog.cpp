#include "VdiCommon/SendBacklog.h"

#include <algorithm>

namespace VdiCommon
{
    unsigned SendBacklog::Sent(std::uint32_t now, std::size_t bytes)
    {
        m_pace.Sent(now, bytes, m_full);
        ++m_count;
        if (m_full || (m_count <= HoldMark() && !PaceOver()))
            return None;
        m_full = true;
        m_lastProgress = now;
        m_began = m_count;
        m_resumeAt = m_raised ? m_count - m_releaseStep : c_lowWater;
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
        if (m_raised && m_count <= c_lowWater)
        {
            m_raised = false;
            m_resumeAt = c_lowWater;
            m_releaseStep = c_releaseStep;
            m_paceOff = false;
            turn |= Lowered;
        }
        return turn;
    }

    unsigned SendBacklog::Stall(std::uint32_t now)
    {
        if (!m_full || m_count > c_stallWater || now - m_lastProgress < c_stallMs)
            return None;
        m_full = false;
        if (m_raised)
        {
            m_paceOff = true;
            // Results took the period down by less than the step and then stopped: the host's batch.
            if (m_count < m_began)
                m_releaseStep = std::min(m_releaseStep, m_began - m_count);
            m_resumeAt = c_stallWater + 1 - m_releaseStep;
            return Ended;
        }
        m_raised = true;
        m_resumeAt = c_stallWater + 1 - m_releaseStep;
        return Raised | Ended;
    }

    std::uint32_t SendBacklog::StallCheckIn(std::uint32_t now) const
    {
        const std::uint32_t quiet = now - m_lastProgress;
        // Above the raised mark only a result can help: look again a whole interval later.
        if (m_count > c_stallWater || quiet >= c_stallMs)
            return c_stallMs;
        return c_stallMs - quiet;
    }
}
