/*
 * Adds usage checks to a mutex shared by name. Each lock or unlock first passes AssertThread, then
 * checks m_isLockedByMe, and only then calls the implementation, whose result decides whether the
 * object counts as holding the mutex.
 */
#include "Platform/NamedMutexEx.h"

#include "ESS/ErrorsSubsystem.h"

namespace Platform
{
    NamedMutexEx::NamedMutexEx(const std::string& name, NamedMutexMode mode, NamedMutexBinding binding)
        : m_impl(CreateNamedMutex(name, mode)), m_name(name)
    {
        ESS_ASSERT(m_impl);
        ESS_ASSERT(!m_name.empty());
        // An empty checker is bound by AssertThread to whichever thread locks first.
        if (binding == NamedMutexBinding::AtFirstLock)
            m_checker.SetEmpty();
    }

    NamedMutexEx::~NamedMutexEx()
    {
        m_checker.Assert();
        ESS_ASSERT(!m_isLockedByMe);
    }

    void NamedMutexEx::AssertThread()
    {
        if (m_checker.Empty())
            m_checker.Rebind();
        m_checker.Assert();
    }

    bool NamedMutexEx::lock()
    {
        AssertThread();
        ESS_ASSERT(!m_isLockedByMe);
        m_isLockedByMe = m_impl->Lock();
        return m_isLockedByMe;
    }

    bool NamedMutexEx::tryLockFor(Interval limitMs)
    {
        AssertThread();
        ESS_ASSERT(!m_isLockedByMe);
        // A time-out and a failure both become false, so callers cannot tell them apart.
        m_isLockedByMe = m_impl->LockFor(limitMs) == LockResult::Locked;
        return m_isLockedByMe;
    }

    bool NamedMutexEx::unlock()
    {
        AssertThread();
        ESS_ASSERT(m_isLockedByMe);
        // Cleared first, so the object counts as unlocked even if Unlock reports failure.
        m_isLockedByMe = false;
        return m_impl->Unlock();
    }

    void NamedMutexEx::HandOver()
    {
        m_checker.Rebind();
    }
}
