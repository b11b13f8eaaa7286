#pragma once
// One-shot signal between two threads: one thread waits (with a time-out) until another signals.
//
// Made by the thread that will wait; usually held by boost::shared_ptr, the signalling side keeping
// its own copy and signalling through the static Ready(ptr). A bound event (made with true) may be
// waited on only by its creator, and its creator may not signal it.
//
// The signal is a flag guarded by a mutex and a condition variable: a Ready given before the wait
// is remembered (Wait then returns true at once), Ready never blocks, and every lock is released
// by the thread that took it. Exactly one Wait per event; Ready once. Destroying an event that was
// never signalled is the fatal assertion "m_readyDone.Get()", unless it was abandoned: the thread
// that would have signalled it could not start, and nobody waits on it any more.

#include <condition_variable>
#include <mutex>

#include <boost/noncopyable.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "Platform/PlatformThread.h"
#include "Platform/PlatformTypes.h"
#include "Utils/AtomicInt.h"

namespace Utils
{
    class ThreadSyncEvent : boost::noncopyable
    {
    public:
        static constexpr Platform::dword c_infinite = 0xFFFFFFFF;

        explicit ThreadSyncEvent(bool bindToCreator);
        ~ThreadSyncEvent() noexcept;

        // True when the signal came (also before the call), false when timeoutMs ran out.
        // c_infinite waits without limit.
        bool Wait(Platform::dword timeoutMs);

        void Ready();
        // Its signaller never started (any thread, the creator too): it may go unsignalled.
        void Abandon();

        // The signalling side's form: keeps the event alive for the duration of the call.
        static void Ready(boost::shared_ptr<ThreadSyncEvent> event);

        bool IsReady() const { return m_readyDone.Get() != 0; }

    private:
        std::mutex m_mutex;
        std::condition_variable m_cond;
        boost::optional<Platform::Thread::ThreadID> m_waitThreadID;
        AtomicInt m_readyDone;  // 0 until signalled; written under m_mutex
    };
}
