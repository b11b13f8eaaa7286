#pragma once
// AppUtils::ThreadsSnapshot: the process's threads (from the platform's process snapshot, none on
// macOS) with the names registered for them, and a text summary. A plain value.

#include <string>
#include <vector>

#include <QString>

namespace AppUtils
{
    class ThreadsSnapshot
    {
    public:
        struct Thread
        {
            void* m_id;          // Platform::Thread::ThreadID
            std::string m_name;  // empty when the thread has no registered name
        };

        // Takes the snapshot (empty when the platform gives none).
        ThreadsSnapshot();
        // A given list (tests).
        explicit ThreadsSnapshot(std::vector<Thread> threads) : m_threads(std::move(threads)) {}

        // "no thread info" for an empty snapshot; else "Threads: user <n>, system <m>" and, unless
        // firstLineOnly, "\n system: " with the unnamed ids joined by ", ", then "\n" and one
        // "<id right-aligned in 6>: <name>" line a named thread.
        QString Info(bool firstLineOnly) const;

        const std::vector<Thread>& Threads() const { return m_threads; }

    private:
        std::vector<Thread> m_threads;
    };
}
