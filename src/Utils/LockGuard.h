#pragma once
// Scope lock whose unlock runs guarded: an exception escaping the unlock halts the process
// naming "Utils::LockGuard". The lock must outlive the guard; lock and unlock on one thread.

#include <boost/noncopyable.hpp>

namespace Utils
{
    class LockGuard : boost::noncopyable
    {
    public:
        template<class TLock>
        explicit LockGuard(TLock& lock) : m_lock(&lock), m_unlock(&Unlock<TLock>)
        {
            lock.lock();
        }
        ~LockGuard();

    private:
        template<class TLock>
        static void Unlock(void* lock)
        {
            static_cast<TLock*>(lock)->unlock();
        }

        void* m_lock;  // guards sit on hot paths (every log record): no allocation, no wrapper
        void (*m_unlock)(void*);
    };
}
