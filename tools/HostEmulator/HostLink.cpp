// The slow link and the timer: the link's rate, its pauses and its pacing thread, which carries the
// writes at the rate and finishes them (at once, or at the timer's ticks) on the host's thread.

#include "Host.h"
#include "BriefLock.h"
#include "NoThread.h"
#include "ProcessView.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace HostEmu
{
    std::chrono::steady_clock::time_point Host::Now() const
    {
        return m_config.clock ? m_config.clock() : std::chrono::steady_clock::now();
    }

    bool Host::LinkPaused(std::chrono::steady_clock::time_point now) const
    {
        return now.time_since_epoch().count() < m_linkPausedUntilNs.load();
    }

    void Host::StartLink()
    {
        if (m_link.joinable())
            return;
        m_link = MakeThread("the link's thread", [this]() {
            RegisterHostThread();
            LinkLoop();
        });
    }

    void Host::SetLinkRate(std::uint64_t bytesPerSecond)
    {
        if (m_config.writes == WriteMode::Hold)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_linkRate = bytesPerSecond;
            if (bytesPerSecond > 0)
                StartLink();
        }
        if (bytesPerSecond == 0)
            m_thread.Run([this]() {
                FinishWrites(static_cast<std::size_t>(-1),
                             m_config.writes == WriteMode::Cancel ? CHANNEL_EVENT_WRITE_CANCELLED
                                                                  : CHANNEL_EVENT_WRITE_COMPLETE,
                             false);
            });
    }

    bool Host::ChangeLinkRate(std::uint64_t bytesPerSecond)
    {
        // Under the lock, as SetLinkRate sets it: a link taken away meanwhile is not brought back.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (bytesPerSecond == 0 || m_linkRate.load() == 0)
            return false;
        m_linkRate = bytesPerSecond;
        return true;
    }

    void Host::LinkLoop()
    {
        using Clock = std::chrono::steady_clock;
        const std::uint32_t event =
            m_config.writes == WriteMode::Cancel ? CHANNEL_EVENT_WRITE_CANCELLED : CHANNEL_EVENT_WRITE_COMPLETE;
        const Clock::duration every = std::chrono::milliseconds(m_config.completeEvery);
        const bool timer = every > Clock::duration::zero();
        double credit = 0;
        Clock::time_point last = Now();
        Clock::time_point nextTick = last + every;
        while (!m_linkStop.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const Clock::time_point now = Now();
            const double seconds = std::chrono::duration<double>(now - last).count();
            const Clock::duration tickLate = now - last - std::chrono::milliseconds(1);
            last = now;
            // Without a timer every look finishes what the link carried. A late tick finishes what
            // the ticks it missed would have; the ticks after it keep their times.
            const bool tick = !timer || now >= nextTick;
            if (timer && tick)
                nextTick += every * ((now - nextTick) / every + 1);
            const double rate = static_cast<double>(m_linkRate.load());
            const bool carrying = rate > 0 && !LinkPaused(now);
            // What a late look may catch up on: 20 ms of the rate, and at least two full writes.
            credit = carrying ? std::min(std::max(rate / 50, 2.0 * 1600), credit + rate * seconds) : 0;
            if (!carrying && !(timer && tick))
                continue;
            std::vector<PendingWrite> due;
            const WriteTap* tap = nullptr;
            {
                const BriefLock lock(m_mutex);
                NoteLate(tickLate);
                LinkLook(now, credit, tick, due);
                if (due.empty())
                    continue;
                tap = AccountFinished(due, event);
            }
            if (tap != nullptr)
                CallTap(*tap);
            auto writes = std::make_shared<std::vector<PendingWrite>>(std::move(due));
            m_thread.Post([this, writes, event, posted = Clock::now()]() {
                {
                    const BriefLock lock(m_mutex);
                    NoteLate(Clock::now() - posted);
                }
                for (const PendingWrite& write : *writes)
                    DeliverChannelEvent(write.m_openHandle, event, write.m_userData, write.m_length, write.m_length, 0);
            });
        }
    }

    void Host::LinkLook(std::chrono::steady_clock::time_point now, double& credit, bool tick,
                        std::vector<PendingWrite>& due)
    {
        if (m_linkRate.load() > 0)
        {
            // Checked again under the lock: a pause set since the look began holds every write
            // made after it (writes are queued under this lock).
            if (!LinkPaused(now))
                Carry(credit);
        }
        else if (m_config.completeEvery > 0)
            m_carried = m_pending.size();  // no link: a tick finishes every write outstanding
        else
            return;  // SetLinkRate(0) finishes what waits
        if (!tick)
            return;
        while (m_carried > 0)
            due.push_back(TakePending(false));
        m_outstanding = m_pending.size();
    }

    void Host::Carry(double& credit)
    {
        const std::size_t lag = m_config.completeLag;
        m_linkBatch = m_linkBatch || m_pending.size() > lag;
        const std::size_t keep = m_linkBatch ? lag - lag / 4 : m_pending.size();
        TakeIntoBuffer(keep);
        while (m_pending.size() - m_carried > keep && credit >= m_pending[m_carried].m_length)
        {
            credit -= m_pending[m_carried].m_length;
            ++m_carried;
        }
        if (m_pending.size() - m_carried > keep)
            return;
        m_linkBatch = false;
        credit = 0;  // an idle link saves nothing up
    }

    // The host's buffer takes the first writes whole while they fit and none has waited (a socket
    // buffer that takes them at once); the link carries the rest at its rate.
    void Host::TakeIntoBuffer(std::size_t keep)
    {
        while (!m_bufferSpent && m_pending.size() - m_carried > keep)
        {
            const std::uint64_t length = m_pending[m_carried].m_length;
            if (m_bufferUsed + length > m_config.linkBuffer)
            {
                m_bufferSpent = true;
                return;
            }
            m_bufferUsed += length;
            ++m_carried;
        }
    }

    bool Host::PauseLink(std::chrono::milliseconds pause)
    {
        if (m_linkRate.load() == 0)
            return false;
        const auto until = Now() + pause;
        m_linkPausedUntilNs = std::chrono::duration_cast<std::chrono::steady_clock::duration>(until.time_since_epoch()).count();
        return true;
    }
}
