#pragma once
// Remembers the thread that made it and asserts that later calls come from that thread.
//
// Held by value by the object it guards. Assert(): fatal "Current()" on another thread; an emptied
// checker passes everywhere, but asking it Current() is the fatal "!m_empty". With the check at
// destruction on (the default), destroying it on another thread is the fatal "Current()".
// It takes no lock: the holder must not empty or rebind it while other threads ask it.

#include "Platform/PlatformThread.h"

namespace Utils
{
    class ThreadContextChecker
    {
    public:
        explicit ThreadContextChecker(bool checkOnDestroy = true);
        ~ThreadContextChecker();

        bool Current() const;
        void Assert() const;

        void SetEmpty();   // bound to no thread from now on
        void Rebind();     // bound to the calling thread
        bool Empty() const { return m_empty; }
        void SetCheckOnDestroy(bool check) { m_checkOnDestroy = check; }

    private:
        bool m_empty = false;
        Platform::Thread::ThreadID m_threadId;
        bool m_checkOnDestroy;
    };
}
