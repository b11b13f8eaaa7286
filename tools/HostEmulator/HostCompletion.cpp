// The pending writes and their completion: the lagging drain on the host's thread, the writes a
// scenario finishes, their checks and counts, and the waits on writes.

#include "Host.h"
#include "BriefLock.h"

#include <algorithm>
#include <cstring>

namespace HostEmu
{
    // Runs on the host's thread, posted by DoWrite once more writes are pending than completeLag
    // allows. It finishes the oldest ones until about three quarters of the lag remain.
    void Host::DrainLagging()
    {
        const std::uint32_t event =
            m_config.writes == WriteMode::Cancel ? CHANNEL_EVENT_WRITE_CANCELLED : CHANNEL_EVENT_WRITE_COMPLETE;
        // The writes due are taken, checked and counted under one lock, then finished in order;
        // the list keeps its room from pass to pass.
        std::vector<PendingWrite>& due = m_due;
        due.clear();
        const WriteTap* tap = nullptr;
        {
            const BriefLock lock(m_mutex);
            // Cleared under the lock that DoWrite queues under: a write that comes after this pass
            // can post a new drain.
            m_drainPosted = false;
            NoteLate(std::chrono::steady_clock::now() - m_drainPostedAt);
            // With a lag of 8 this keeps 6, so the ninth write makes a pass finish three, and
            // three more must come before the next one. A lag below 4 is kept whole.
            const std::size_t keep = m_config.completeLag - m_config.completeLag / 4;
            while (m_pending.size() > keep)
                due.push_back(TakePending(false));
            m_outstanding = m_pending.size();
            if (due.empty())
                return;
            tap = AccountFinished(due, event);
        }
        // The tap and the callbacks run without the lock, because a callback that writes again
        // takes m_mutex in DoWrite.
        if (tap != nullptr)
            CallTap(*tap);
        for (const PendingWrite& write : due)
            DeliverChannelEvent(write.m_openHandle, event, write.m_userData, write.m_length, write.m_length, 0);
    }

    void Host::NoteLate(std::chrono::steady_clock::duration late)
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(late).count();
        // Negative lateness counts as zero; LinkLoop subtracts its 1 ms sleep and can come out
        // below it.
        m_drainLateMsMax = std::max<std::uint64_t>(m_drainLateMsMax, static_cast<std::uint64_t>(std::max<long long>(ms, 0)));
    }

    // The caller holds m_mutex, and delivers the events itself after releasing it.
    const WriteTap* Host::AccountFinished(const std::vector<PendingWrite>& due, std::uint32_t event)
    {
        const WriteTap* tap = nullptr;
        for (const PendingWrite& write : due)
        {
            CheckUnchanged(write);
            const WriteTap* told = KeepCompleted(write, event);
            // The last tap told wins, so a batch ends in at most one tap call.
            tap = told != nullptr ? told : tap;
        }
        (event == CHANNEL_EVENT_WRITE_COMPLETE ? m_completed : m_cancelled) += due.size();
        CountChannelEvents(due.size());
        return tap;
    }

    // The caller holds m_mutex and has checked that the list is not empty. m_carried counts writes
    // at the front: taking the oldest lowers it by one, taking the newest only caps it at the new
    // size, so 5 carried of 5 pending become 4.
    Host::PendingWrite Host::TakePending(bool newest)
    {
        PendingWrite write = std::move(newest ? m_pending.back() : m_pending.front());
        if (newest)
            m_pending.pop_back();
        else
            m_pending.pop_front();
        // The oldest are the carried ones.
        m_carried = newest ? std::min(m_carried, m_pending.size()) : m_carried - (m_carried > 0 ? 1 : 0);
        m_pendingBytes -= write.m_length;
        return write;
    }

    // Takes up to count writes under one lock, then finishes them without it. With newestFirst the
    // events also come in reverse order of writing. Returns how many were finished.
    std::size_t Host::FinishWrites(std::size_t count, std::uint32_t event, bool newestFirst)
    {
        std::vector<PendingWrite> taken;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            while (taken.size() < count && !m_pending.empty())
                taken.push_back(TakePending(newestFirst));
            m_outstanding = m_pending.size();
        }
        for (const PendingWrite& write : taken)
            Finish(write, event);
        return taken.size();
    }

    // Locks for each write, so the caller must not hold m_mutex; the event itself is counted in
    // ChannelEvent.
    void Host::Finish(const PendingWrite& write, std::uint32_t event)
    {
        const WriteTap* tap = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            CheckUnchanged(write);
            ++(event == CHANNEL_EVENT_WRITE_COMPLETE ? m_completed : m_cancelled);
            tap = KeepCompleted(write, event);
        }
        if (tap != nullptr)
            CallTap(*tap);
        ChannelEvent(write.m_openHandle, event, write.m_userData, write.m_length, write.m_length, 0);
    }

    // Compares the plug-in's own buffer with the copy DoWrite made when it queued the write. That
    // copy exists only with recordStreams. The caller holds m_mutex.
    void Host::CheckUnchanged(const PendingWrite& write)
    {
        // The plug-in must keep the bytes, unchanged, until the write is finished.
        if (m_config.recordStreams && std::memcmp(write.m_data, write.m_bytes.data(), write.m_length) != 0)
            Count("write_changed_before_completion");
    }

    // Refused writes count too, as AcceptWrite raises m_writeCalls before its checks.
    bool Host::WaitWrites(std::size_t n, std::chrono::milliseconds limit)
    {
        return WaitAfterWrites([&]() { return m_writeCalls >= n; }, limit);
    }

    // Tests the highest number ever outstanding, so it holds even when those writes have finished
    // since.
    bool Host::WaitOutstanding(std::size_t n, std::chrono::milliseconds limit)
    {
        return WaitAfterWrites([&]() { return m_outstandingMax >= n; }, limit);
    }

    bool Host::WaitAfterWrites(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // DoWrite notifies only when it sees a waiter. Raising the count under the same lock,
        // before the wait releases it, means no write slips by unannounced.
        ++m_writeWaiters;
        const bool came = m_writeCame.wait_for(lock, limit, done);
        --m_writeWaiters;
        return came;
    }

    void Host::Settle()
    {
        // In Hold mode the writes stay pending and only the host's thread is waited for.
        if (m_config.writes != WriteMode::Hold)
            m_thread.Run([this]() {
                const std::uint32_t event = m_config.writes == WriteMode::Cancel ? CHANNEL_EVENT_WRITE_CANCELLED
                                                                                 : CHANNEL_EVENT_WRITE_COMPLETE;
                // The largest size_t as count takes every write pending.
                FinishWrites(static_cast<std::size_t>(-1), event, false);
            });
        m_thread.WaitIdle();
    }
}
