#pragma once
// Scope lock whose unlock runs guarded: an exception escaping the unlock halts the process
// naming "Utils::LockGuard". The lock must outlive the guard; lock and unlock on one thread.

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

namespace Utils
{
    class LockGuard : boost::noncopyable
    {
    public:
        template<class TLock>
        explicit LockGuard(TLock& lock)
        {
            lock.lock();
            m_unlock = [&lock]() { lock.unlock(); };
        }
        ~LockGuard();

    private:
        boost::function<void ()> m_unlock;
    };
}
