/*
 * Keeps the ids of running threads and logs a line when a thread begins or ends. The tracker's
 * callback first updates the id list through Begin or End, then probes the log's mutex and either
 * writes the line or queues it for a later notification. The id list and the queue have separate
 * locks, so reading the ids does not wait for logging.
 */
#include "AppUtils/ThreadTracker.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <boost/make_shared.hpp>
#include <fmt/format.h>

#include <QMutexLocker>
#include <QThread>

#include "AppUtils/ThreadsSnapshot.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRoot.h"
#include "Platform/PlatformThread.h"
#include "Utils/Mutexed.h"
#include "Utils/NotificationHandle.h"
#include "Utils/ThreadTracking.h"

namespace AppUtils
{
    namespace
    {
        const auto c_logProbe = std::chrono::milliseconds(1);

        // Tries the log root's record mutex for at most 1 ms and releases it at once.
        bool LogIsFree()
        {
            Platform::Mutex& mutex = BvLogV2::Instance().LogMutex();
            const auto end = std::chrono::steady_clock::now() + c_logProbe;
            for (;;)
            {
                if (mutex.tryLock())
                {
                    // This is only a probe: another thread may take the mutex before the caller
                    // logs, so true does not promise that the record is written without waiting.
                    mutex.unlock();
                    return true;
                }
                if (std::chrono::steady_clock::now() >= end)
                    return false;
                std::this_thread::yield();
            }
        }

        class Tracker : public ThreadTracker
        {
        public:
            Tracker() : m_log(BvLogV2::RootNode(), "Threads")
            {
                const std::string startup = "startup: " + ThreadsSnapshot().Info(false).toStdString();
                m_log.Add(*BvLogV2::g_info, startup.c_str());
                // Subscribing in the constructor's body matters: the callback may run at once on
                // another thread, and it uses m_queue, which is declared after m_subscription. The
                // startup snapshot is logged first and so precedes the begin and end lines.
                m_subscription =
                    Utils::AddThreadTracker([this](const Utils::ThreadTrackingInfo& info) { Callback(info); });
            }

        private:
            void Callback(const Utils::ThreadTrackingInfo& info)
            {
                // The id is that of the calling thread, so the notification has to arrive on the
                // very thread that begins or ends.
                void* id = QThread::currentThreadId();
                if (info.m_begin)
                    Begin(id);
                else
                    End(id);

                const char* prefix = LogIsFree() ? "" : "[blocked] ";
                const std::string line = fmt::format("{}{} id {}", prefix, info.m_begin ? "begin" : "end",
                                                     Platform::Thread::ThreadIdToStr(id));
                // The lock is held while writing, so that other threads' lines can't slip in
                // between the queued lines and this one.
                const auto queue = m_queue.LockPtr();
                if (*prefix != '\0')
                {
                    // The line waits until a later notification finds the log free, and it keeps
                    // its "[blocked] " mark when written.
                    queue->push_back(line);
                    return;
                }
                for (const std::string& queued : *queue)
                    m_log.Add(*BvLogV2::g_info, queued.c_str());
                queue->clear();
                m_log.Add(*BvLogV2::g_info, line.c_str());
            }

            BvLogV2::Log m_log;
            Utils::NotificationHandle m_subscription;
            Utils::Mutexed<std::vector<std::string>, Platform::MutexRecursive> m_queue;
        };
    }

    ThreadTracker& ThreadTracker::Instance()
    {
        static Tracker* const g_tracker = new Tracker();  // never destroyed
        return *g_tracker;
    }

    ThreadTracker::ThreadTracker()
    {
        // Begin stops at this capacity, so push_back never has to reallocate.
        m_ids.reserve(m_capacity);
    }

    std::vector<void*> ThreadTracker::RunningThreads() const
    {
        QMutexLocker lock(&m_mutex);
        // The copy is made before the lock is released, so the caller holds a snapshot that may
        // soon be out of date.
        return m_ids;
    }

    void ThreadTracker::Begin(void* id)
    {
        QMutexLocker lock(&m_mutex);
        // Once the list is full, further ids are dropped; End for such an id finds nothing to
        // remove.
        if (m_ids.size() < m_capacity)
            m_ids.push_back(id);
    }

    void ThreadTracker::End(void* id)
    {
        QMutexLocker lock(&m_mutex);
        m_ids.erase(std::remove(m_ids.begin(), m_ids.end(), id), m_ids.end());
    }
}
