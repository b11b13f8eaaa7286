#pragma once
// Delayed initialisers. Static objects never call into one another while the process loads: a
// static object that needs run-time set-up registers a function here, with a priority, and the
// application start runs the whole queue once, lowest priority first, on its own thread.
//
// Contract: Register may be called at any time (normally during static construction, on one
// thread); DoInit runs once per process (a second run is fatal). There is no lock: only the
// creation of the process-wide instance is thread-safe.

#include <utility>
#include <vector>

#include <boost/function.hpp>

namespace Utils
{
    class ExitGate;

    class DelayInitHost
    {
    public:
        using Fn = boost::function<void ()>;

        static DelayInitHost& Inst();  // the process-wide queue

        void Register(const Fn& fn, int priority);  // empty fn: fatal "f"

        // Sorts by priority (ascending) and calls every function, behind a StartExitGate on 'gate'
        // (an exit on another thread waits for the run, until the exit's deadline at the latest).
        // Once the exit has begun the run stops between two functions: the thread touches nothing
        // more and waits for the process's end (ExitGate::Stop). An exception from a function
        // leaves at once and keeps the queue as it is (the run did not happen).
        void DoInit();
        void DoInit(ExitGate& gate);

        bool InitDone() const { return m_initDone; }
        std::size_t QueueSize() const { return m_queue.size(); }

        // A queue that is not the process-wide one (tests).
        DelayInitHost() = default;
        DelayInitHost(const DelayInitHost&) = delete;
        DelayInitHost& operator=(const DelayInitHost&) = delete;

    private:
        bool m_initDone = false;
        std::vector<std::pair<Fn, int>> m_queue;  // registration order until the run
    };

    // Static registration object: registers fn at the given priority.
    struct DelayInitFn
    {
        DelayInitFn(const DelayInitHost::Fn& fn, int priority) { DelayInitHost::Inst().Register(fn, priority); }
    };

    // Static registration object: at the given priority, creates a default-constructed T on the
    // heap and stores its address in 'target'. The object is never freed.
    class DelayInit
    {
    public:
        template<class T>
        DelayInit(T*& target, int priority)
        {
            T** pTarget = &target;
            DelayInitHost::Inst().Register([pTarget]() { *pTarget = new T(); }, priority);
        }
    };
}
