#pragma once
// AppUtils::ThreadTracker: writes a line on the log node "Threads" whenever the thread-tracking
// notification (Utils::AddThreadTracker) reports that a thread begins ("begin id <n>") or ends
// ("end id <n>"), and keeps the ids of the running threads (at most 512, in order of their begin).
//
// Instance() makes the one tracker of the process on its first call (thread-safe): the node, one
// record "startup: <ThreadsSnapshot().Info(false)>", then the subscription; it is never destroyed.
//
// The tracker never waits for a busy log: it tries the log root's record mutex for at most 1 ms,
// and when the log is busy queues its line with "[blocked] " in front; the next line that finds
// the log free writes the queued ones first. Lines still queued when the process ends are lost.
//
// Threads: events arrive on any thread (the thread that begins or ends). The id list has its own
// recursive mutex, never held while logging; the queue another, taken before the log's.

#include <cstddef>
#include <vector>

#include <QMutex>

namespace AppUtils
{
    class ThreadTracker
    {
    public:
        static ThreadTracker& Instance();

        // The ids of the threads that have begun and not ended, in order of their begin.
        std::vector<void*> RunningThreads() const;

    protected:
        ThreadTracker();
        ~ThreadTracker() = default;
        ThreadTracker(const ThreadTracker&) = delete;
        ThreadTracker& operator=(const ThreadTracker&) = delete;

        void Begin(void* id);
        void End(void* id);

    private:
        const std::size_t m_capacity = 512;
        mutable QMutex m_mutex{QMutex::Recursive};
        std::vector<void*> m_ids;
    };
}
