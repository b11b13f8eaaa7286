#pragma once
// The platform's mutexes. They sit on std primitives so ThreadSanitizer sees every ordering.

#include <mutex>

namespace Platform
{
    // Recursive or not as constructed (most are not; the log root's is).
    class Mutex
    {
    public:
        explicit Mutex(bool recursive = false) : m_recursive(recursive) {}
        Mutex(const Mutex&) = delete;
        Mutex& operator=(const Mutex&) = delete;

        void lock() { m_recursive ? m_rm.lock() : m_m.lock(); }
        void unlock() { m_recursive ? m_rm.unlock() : m_m.unlock(); }
        bool tryLock() { return m_recursive ? m_rm.try_lock() : m_m.try_lock(); }
        bool IsRecursive() const { return m_recursive; }

    private:
        const bool m_recursive;
        std::mutex m_m;
        std::recursive_mutex m_rm;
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

    using MutexRecursive = RecursiveMutex;
}
