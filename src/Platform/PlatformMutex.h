#pragma once
// The platform's mutexes. They sit on std primitives so ThreadSanitizer sees every ordering.

#include <mutex>

namespace Platform
{
    class Mutex
    {
    public:
        void lock() { m_m.lock(); }
        void unlock() { m_m.unlock(); }
        bool tryLock() { return m_m.try_lock(); }
        std::mutex& Native() { return m_m; }

    private:
        std::mutex m_m;
    };

    class RecursiveMutex
    {
    public:
        void lock() { m_m.lock(); }
        void unlock() { m_m.unlock(); }
        bool tryLock() { return m_m.try_lock(); }

    private:
        std::recursive_mutex m_m;
    };
}
