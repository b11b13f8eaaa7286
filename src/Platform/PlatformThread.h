#pragma once
// Thread identity and the base class of every thread the system creates.
//
// A Platform::Thread is named "<given>/<creator's name>" at construction (on the creating thread),
// registers that name in Utils::ThreadNames while its body runs (a POSIX thread underneath,
// so that every ordering is visible to ThreadSanitizer), runs run() guarded (an escaping
// exception ends the process through ESS::HaltOnUnexpected) and is joined by its destructor.
// The derived class starts it with StartThread() and must make run() return before destruction.
// A thread the system cannot make (a process cap, no memory) is an error StartThread returns: the
// object stays unstarted and its destructor has nothing to wait for. Classes that start in their
// constructor raise ThreadStartError (Platform/ThreadStartError.h) with it.

#include <chrono>
#include <memory>
#include <string>

namespace Platform
{
    namespace detail
    {
        class ThreadImpl;

        class IThreadBody
        {
        public:
            virtual ~IThreadBody() = default;
            virtual void ThreadBodyInternalImpl() = 0;
        };
    }

    class Thread : public detail::IThreadBody
    {
    public:
        using ThreadID = void*;  // the OS thread handle; null means no thread

        // Qt's priority values: 0 idle .. 6 time-critical, 7 inherit.
        enum Priority
        {
            IdlePriority, LowestPriority, LowPriority, NormalPriority,
            HighPriority, HighestPriority, TimeCriticalPriority, InheritPriority
        };

        explicit Thread(const std::string& name, unsigned int stackSize = 0);
        ~Thread() override;  // waits, without a limit, for the body to end
        Thread(const Thread&) = delete;
        Thread& operator=(const Thread&) = delete;

        ThreadID getID() const;            // fatal before the body has started
        const std::string& Name() const { return m_name; }
        bool IsFinished() const;

        static std::string MakeThreadName(const std::string& name);
        static std::string ThreadIdToStr(ThreadID id);
        static std::string GetCurrentThreadName();
        static ThreadID GetCurrentThreadID();

    protected:
        // 0 when the body runs on a new OS thread, else the system's error number (EAGAIN when
        // the process cap is reached). Called once; every caller handles a failed start.
        [[nodiscard]] int StartThread(Priority priority = InheritPriority);
        void WaitThreadEnd();  // blocks until the body has ended (no-op when never started)
        // The same within 'limit': false when the body still runs then (the thread is not joined;
        // the object must then stay, as the body still uses it). Once the body has returned, only
        // the thread's own exit is waited for.
        bool WaitThreadEndWithin(std::chrono::milliseconds limit);
        // For a thread that did not end in time and is let go: it runs on by itself and its end
        // frees it; nothing waits for it any more. The object must stay for good (the body uses it).
        void LetThreadGo();

    private:
        void ThreadBodyInternalImpl() final;
        virtual void run() = 0;

        const std::string m_name;
        std::unique_ptr<detail::ThreadImpl> m_impl;
        ThreadID m_id = nullptr;
    };

    Thread::ThreadID GetCurrentThreadID();

    namespace ThreadUtils
    {
        std::string MakeThreadName(const std::string& name);
        std::string ThreadIdToStr(Thread::ThreadID id);
    }
}
