// The slow link: its rate, its pauses and its pacing thread, which takes the writes due at the
// rate and finishes them on the host's thread.

#include "Host.h"
#include "BriefLock.h"
#include "NoThread.h"
#include "ProcessView.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace HostEmu
{
    void Host::SetLinkRate(std::uint64_t bytesPerSecond)
    {
        if (m_config.writes == WriteMode::Hold)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_linkRate = bytesPerSecond;
            if (bytesPerSecond > 0 && !m_link.joinable())
                m_link = MakeThread("the link's thread", [this]() {
                    RegisterHostThread();
                    LinkLoop();
                });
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
        double credit = 0;
        Clock::time_point last = Clock::now();
        while (!m_linkStop.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const Clock::time_point now = Clock::now();
            const double seconds = std::chrono::duration<double>(now - last).count();
            const Clock::duration tickLate = now - last - std::chrono::milliseconds(1);
            last = now;
            const double rate = static_cast<double>(m_linkRate.load());
            if (rate == 0 || now.time_since_epoch().count() < m_linkPausedUntilNs.load())
            {
                credit = 0;
                continue;
            }
            // What a late tick may catch up on: 20 ms of the rate, and at least two full writes.
            credit = std::min(std::max(rate / 50, 2.0 * 1600), credit + rate * seconds);
            std::vector<PendingWrite> due;
            const WriteTap* tap = nullptr;
            {
                const BriefLock lock(m_mutex);
                NoteLate(tickLate);
                if (m_linkRate.load() == 0)
                    continue;  // SetLinkRate(0) finishes what waits
                // Checked again under the lock: a pause set since the check above holds every
                // write made after it (writes are queued under this lock).
                if (now.time_since_epoch().count() < m_linkPausedUntilNs.load())
                    continue;
                TakeDue(credit, due);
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

    void Host::TakeDue(double& credit, std::vector<PendingWrite>& due)
    {
        const std::size_t lag = m_config.completeLag;
        m_linkBatch = m_linkBatch || m_pending.size() > lag;
        const std::size_t keep = m_linkBatch ? lag - lag / 4 : m_pending.size();
        while (m_pending.size() > keep && credit >= m_pending.front().m_length)
        {
            credit -= m_pending.front().m_length;
            due.push_back(TakePending(false));
        }
        m_outstanding = m_pending.size();
        if (m_pending.size() > keep)
            return;
        m_linkBatch = false;
        credit = 0;  // an idle link saves nothing up
    }

    bool Host::PauseLink(std::chrono::milliseconds pause)
    {
        if (m_linkRate.load() == 0)
            return false;
        const auto until = std::chrono::steady_clock::now() + pause;
        m_linkPausedUntilNs = std::chrono::duration_cast<std::chrono::steady_clock::duration>(until.time_since_epoch()).count();
        return true;
    }
}
