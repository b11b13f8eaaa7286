#include "Platform/PosixImpl/WaitNamedMutex.h"

namespace Platform
{
    WaitNamedMutex::WaitNamedMutex(const std::string& name)
        : m_mutex(name, NamedMutexModeOpen, NamedMutexBinding::AtFirstLock)
    {
    }

    WaitNamedMutex::~WaitNamedMutex()
    {
        // The waiting thread is done with the mutex by now (the owner made sure of it).
        m_mutex.HandOver();
        if (m_waited)
            m_mutex.unlock();
    }

    bool WaitNamedMutex::Wait(const Interval& limit)
    {
        m_waited = m_mutex.tryLockFor(limit);
        return m_waited;
    }

    void WaitNamedMutex::Break()
    {
        m_waited = false;
        m_mutex.unlock();
    }
}
