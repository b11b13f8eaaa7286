#pragma once
// The process's exit gate: what an exit waits for, and for how long. One per process
// (Process()), shared by the framework's start (StartExitGate), the entry and the channel driver.
//
// Exit handlers and the destructors of statics are one list, run newest first by the exiting
// thread; one registered while the list runs is run next. The gate has one handler, registered
// again and again (RegisterAndLook: each registration runs it before the statics made until
// then). Every run of it marks the exit as begun; the first run sets the exit's one deadline
// (now + c_exitLimit); each run waits, until that deadline at the latest, for the calls under way
// (Call) on other threads, then the clean-up (SetCleanup) runs once, told the time left. So an
// exit waits at most c_exitLimit in all, whatever the number of registrations.
//
// The time, the exit list and the parking of a thread are the gate's World: the process's gate
// uses the steady clock and std::atexit; a test gives its own and moves its time itself.
// Owner: the process's gate is never destroyed; a test's gate outlives the threads using it.
// Any thread, several at once.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Utils
{
    class ExitGate
    {
    public:
        using TimePoint = std::chrono::steady_clock::time_point;
        static constexpr std::chrono::milliseconds c_exitLimit{5000};

        class World
        {
        public:
            virtual TimePoint Now() = 0;
            // Waits on 'cv' (the gate's lock held as 'lock') until woken or 'until' has come.
            virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                   TimePoint until) = 0;
            // Registers the gate's handler in the exit list: false once the exit has gone past
            // the statics (the list takes no more, or what the start relies on is gone).
            virtual bool Register() = 0;
            // The calling thread waits for the process's end (an exit is under way).
            virtual void Park() = 0;

        protected:
            ~World() = default;
        };

        // A call under way (a start, an entry's start): the exit waits for it, until the
        // deadline at the latest. Counted on the constructing thread, out at destruction or Leave.
        class Call
        {
        public:
            explicit Call(ExitGate& gate);
            ~Call() { Leave(); }
            Call(const Call&) = delete;
            Call& operator=(const Call&) = delete;

            void Leave();
            ExitGate& Gate() const { return m_gate; }

        private:
            ExitGate& m_gate;
            std::thread::id m_thread;
            bool m_in = true;
        };

        using Cleanup = void (*)(std::chrono::milliseconds left);

        explicit ExitGate(World& world, std::chrono::milliseconds limit = c_exitLimit);
        ExitGate(const ExitGate&) = delete;
        ExitGate& operator=(const ExitGate&) = delete;

        // The process's gate (steady clock, std::atexit); never destroyed.
        static ExitGate& Process();
        // The module load's last step: registers the process's handler and does nothing else (no
        // static is made or used under the loader's lock).
        static void RegisterAtLoad();

        // Registers the handler (newer than everything made until now) and looks: false once the
        // exit has begun (the caller stops there and touches nothing more).
        bool RegisterAndLook();
        bool ExitBegun() const;
        // What is left until the exit's deadline (never negative); the whole limit while no exit
        // has set it. For what the exit's later steps (the destructors of statics) wait for.
        std::chrono::milliseconds TimeLeft() const;

        // What the exit does once its wait is over, run once per process, told the time left
        // until the deadline (never negative). Set before the handler is registered.
        void SetCleanup(Cleanup cleanup);

        // The handler's work (the process's handler calls it for its gate). Calls under way on
        // the calling thread (an exit begun from inside a start) are not waited for.
        void OnExit();

        // A start that found the exit begun: its call leaves the count, and the thread waits
        // for the process's end (World::Park).
        void Stop(Call& call);

        // The test's time moved: the waiting handler looks again.
        void WakeWaiters();

    private:
        std::size_t CallsOnOtherThreads() const;  // under m_mutex

        World& m_world;
        const std::chrono::milliseconds m_limit;
        mutable std::mutex m_mutex;
        std::condition_variable m_changed;
        std::vector<std::thread::id> m_calls;  // one per call under way; under m_mutex
        bool m_begun = false;                  // under m_mutex
        bool m_deadlineSet = false;            // under m_mutex
        TimePoint m_deadline{};                // under m_mutex
        bool m_cleanupDone = false;            // under m_mutex
        Cleanup m_cleanup = nullptr;           // under m_mutex
    };
}
