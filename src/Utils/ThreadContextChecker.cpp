/*
 * Compares the calling thread's id with the one stored at construction or by the last Rebind, and
 * makes a mismatch fatal in Assert, which the destructor runs too when asked to.
 */
#include "Utils/ThreadContextChecker.h"

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    ThreadContextChecker::ThreadContextChecker(bool checkOnDestroy)
        : m_threadId(Platform::Thread::GetCurrentThreadID()), m_checkOnDestroy(checkOnDestroy)
    {
    }

    ThreadContextChecker::~ThreadContextChecker()
    {
        if (m_checkOnDestroy)
            Assert();
    }

    bool ThreadContextChecker::Current() const
    {
        ESS_ASSERT(!m_empty);
        return Platform::Thread::GetCurrentThreadID() == m_threadId;
    }

    void ThreadContextChecker::Assert() const
    {
        // Tested first because Current() is itself fatal on an emptied checker. SetEmpty therefore
        // also silences the check at destruction.
        if (m_empty)
            return;
        ESS_ASSERT(Current());
    }

    void ThreadContextChecker::SetEmpty()
    {
        m_empty = true;
    }

    void ThreadContextChecker::Rebind()
    {
        m_empty = false;
        m_threadId = Platform::Thread::GetCurrentThreadID();
    }
}
