#include "VdiCommon/SendBacklog.h"

#include <algorithm>

namespace VdiCommon
{
    unsigned SendBacklog::Sent(std::uint32_t now, std::size_t bytes)
    {
        m_pace.Sent(now, bytes, m_full);
        ++m_count;
        if (m_probe && m_burst == 0)
            m_probeAt = now;  // the probe's time counts from its last write: a slow sender is still filling it
        return m_full ? None : BeginIfOver(now);
    }

    unsigned SendBacklog::Hold(std::uint32_t now)
    {
        return m_full ? None : Begin(now);
    }

    unsigned SendBacklog::Begin(std::uint32_t now)
    {
        m_full = true;
        m_lastProgress = now;
        m_resumeAt = m_probe ? m_mark - 1 : BaseResume();
        return Began;
    }

    std::size_t SendBacklog::BaseMark() const
    {
        if (m_batch == 0)
            return c_highWater;
        return std::min(c_topMark, std::max(c_highWater, m_batch + m_batch / 8));
    }

    unsigned SendBacklog::Answered(std::uint32_t now)
    {
        m_pace.Answered(now, m_full);
        const std::size_t before = m_count;
        if (m_count > 0)
            --m_count;  // a result without its packet (never expected) does not wrap the count
        m_lastProgress = now;
        m_probedDry = false;  // the host answers: a later stall may probe again
        unsigned turn = m_watch ? WatchResult(now, before) : None;
        if (m_full && Resumable())
        {
            m_full = false;
            turn |= Ended;
        }
        return turn;
    }

    // A result while the results after a stall are watched: the first starts the burst; enough
    // within the burst's time teach the batch; the burst's time over with too few, the host
    // completes at its own pace.
    unsigned SendBacklog::WatchResult(std::uint32_t now, std::size_t countBefore)
    {
        if (m_burst++ == 0)
        {
            m_burstAt = now;
            m_burstFrom = countBefore;
        }
        if (now - m_burstAt > c_burstMs)
            return Decide(now, false);
        if (m_burst >= c_burstWrites)
            return Decide(now, true);
        return None;
    }

    unsigned SendBacklog::Decide(std::uint32_t now, bool burst)
    {
        m_watch = false;
        if (burst)
        {
            m_batch = std::max(m_batch, std::min(m_burstFrom, c_topMark));
            return Learnt | SetBaseMarks(now);
        }
        return m_probe ? Lowered | SetBaseMarks(now) : None;
    }

    // The marks outside a probe again; Began when the count or the bytes are above them.
    unsigned SendBacklog::SetBaseMarks(std::uint32_t now)
    {
        m_probe = false;
        m_mark = BaseMark();
        m_resumeAt = BaseResume();
        if (!m_full)
            return BeginIfOver(now);
        m_lastProgress = now;
        return None;
    }

    unsigned SendBacklog::Stall(std::uint32_t now)
    {
        if (m_probe)
        {
            if (m_burst > 0 && now - m_burstAt > c_burstMs)
                return Decide(now, false);  // results came, too few for a burst
            if (m_burst > 0 || now - m_probeAt < c_probeMs)
                return None;
            // More waiting brought nothing (yet): the marks before it; a burst that comes later
            // still teaches the batch.
            m_probedDry = true;
            return Lowered | SetBaseMarks(now);
        }
        if (!m_full || now - m_lastProgress < c_stallMs || m_probedDry || m_count >= c_topMark || HeldByPace())
            return None;
        m_probe = true;
        m_watch = true;
        m_probeAt = now;
        m_burst = 0;
        m_mark = c_topMark;
        m_full = false;
        return Raised | Ended;
    }

    std::size_t SendBacklog::Room(std::size_t packetBytes) const
    {
        if (m_full || m_count >= m_mark)
            return 0;
        const std::size_t room = m_mark - m_count;
        if (packetBytes == 0 || !BytesBindAt(m_count + 1))
            return room;
        const std::uint64_t bound = m_pace.Bound();
        const std::uint64_t free = bound > m_pace.Waiting() ? bound - m_pace.Waiting() : 0;
        // Up to the batch learnt the count alone holds; above it, the bound's bytes too.
        const std::size_t belowBatch = m_batch > m_count ? m_batch - m_count : 0;
        return std::min<std::size_t>(room, std::max<std::uint64_t>(belowBatch, free / packetBytes));
    }

    std::uint32_t SendBacklog::StallCheckIn(std::uint32_t now) const
    {
        if (m_probe)
        {
            const std::uint32_t since = now - (m_burst > 0 ? m_burstAt : m_probeAt);
            const std::uint32_t wait = m_burst > 0 ? c_burstMs + 1 : c_probeMs;
            return since >= wait ? 1 : wait - since;
        }
        const std::uint32_t quiet = now - m_lastProgress;
        // Where a stall changes nothing only a result helps: look again a whole interval later.
        if (quiet >= c_stallMs)
            return c_stallMs;
        return c_stallMs - quiet;
    }
}
