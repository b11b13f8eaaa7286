#pragma once
// Waiting to acquire a named mutex that another process (or object) holds.
//
// Wait(limit) takes the mutex within the limit (c_infinite: without one) and keeps it: true once
// held, false on time-out or failure. Break() releases a held mutex (fatal "m_isLockedByMe" when
// not held). Destruction releases it when held. The object is used by one thread at a time: the
// one that first waits (so a watcher thread may wait on an object made elsewhere), and its
// destruction may follow on another thread once the waiting thread no longer uses it.

#include <string>

#include "Platform/NamedMutexEx.h"
#include "Platform/PlatformWaitable.h"

namespace Platform
{
    class WaitNamedMutex : public IBreakingWaitable
    {
    public:
        explicit WaitNamedMutex(const std::string& name);  // opens; raises the opening errors
        ~WaitNamedMutex() override;
        WaitNamedMutex(const WaitNamedMutex&) = delete;
        WaitNamedMutex& operator=(const WaitNamedMutex&) = delete;

        bool Wait(const Interval& limit) override;
        void Break() override;

    private:
        NamedMutexEx m_mutex;
        bool m_waited = false;
    };
}
