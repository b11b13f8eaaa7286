#pragma once
// A guard over the host's lock for the paths every write and packet takes: the thread that makes
// it holds the lock for a moment. Used by the host's sources only.

#include <mutex>

namespace HostEmu
{
    // The host's lock on the paths every write and packet takes. Each holder keeps it for a
    // moment (a write's counts, a packet's, the writes due), so who finds it taken tries a
    // while before sleeping: a sleep and its wake-up cost both threads far more than the wait.
    class BriefLock
    {
    public:
        explicit BriefLock(std::mutex& mutex) : m_mutex(mutex)
        {
            for (int i = 0; i < c_tries; ++i)
            {
                if (m_mutex.try_lock())
                    return;
                CpuRelax();
            }
            m_mutex.lock();
        }
        ~BriefLock() { m_mutex.unlock(); }
        BriefLock(const BriefLock&) = delete;
        BriefLock& operator=(const BriefLock&) = delete;

    private:
        static constexpr int c_tries = 64;

        static void CpuRelax()
        {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__)
            asm volatile("yield");
#endif
        }

        std::mutex& m_mutex;
    };
}
