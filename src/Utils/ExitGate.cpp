#include "Utils/ExitGate.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "Utils/BoundedExitRegistration.h"

namespace Utils
{
    namespace
    {
        void RunProcessHandler();

        // Bounded: a start registers once per group of library statics and once per delayed
        // initialiser, an entry once per group and the driver once per launch of the media module.
        BoundedExitRegistration g_registration{&RunProcessHandler, 288};

        // A static made while the program (or the module) starts, before any library static made
        // lazily: an exit destroys it after all of those. A start that finds it destroyed comes
        // after an exit that has gone past the statics, still running its oldest handlers (a
        // sanitizer's end of run may take a second) and so still taking registrations.
        std::atomic<bool> g_staticsGone{false};
        struct StaticsSentinel
        {
            ~StaticsSentinel() { g_staticsGone.store(true); }
        };
        const StaticsSentinel g_staticsSentinel;

        class ProcessWorld final : public ExitGate::World
        {
        public:
            ExitGate::TimePoint Now() override { return std::chrono::steady_clock::now(); }

            void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           ExitGate::TimePoint until) override
            {
                cv.wait_until(lock, until);
            }

            bool Register() override { return g_registration.Register() && !g_staticsGone.load(); }

            void Park() override
            {
                for (;;)
                    std::this_thread::sleep_for(std::chrono::hours(1));
            }
        };

        // Nothing may leave an exit handler: an exception would cross the host's exit.
        void RunProcessHandler()
        {
            try
            {
                ExitGate::Process().OnExit();
            }
            catch (...)
            {
            }
        }
    }

    ExitGate::Call::Call(ExitGate& gate) : m_gate(gate), m_thread(std::this_thread::get_id())
    {
        std::lock_guard<std::mutex> lock(m_gate.m_mutex);
        m_gate.m_calls.push_back(m_thread);
    }

    void ExitGate::Call::Leave()
    {
        if (!m_in)
            return;
        m_in = false;
        std::lock_guard<std::mutex> lock(m_gate.m_mutex);
        auto& calls = m_gate.m_calls;
        calls.erase(std::find(calls.begin(), calls.end(), m_thread));
        m_gate.m_changed.notify_all();
    }

    ExitGate::ExitGate(World& world, std::chrono::milliseconds limit) : m_world(world), m_limit(limit) {}

    ExitGate& ExitGate::Process()
    {
        // Never destroyed: the exiting thread's handler and the starting threads use them at any
        // moment of the exit.
        static ProcessWorld* const g_world = new ProcessWorld;
        static ExitGate* const g_gate = new ExitGate(*g_world);
        return *g_gate;
    }

    void ExitGate::RegisterAtLoad()
    {
        std::atexit(&RunProcessHandler);
    }

    bool ExitGate::RegisterAndLook()
    {
        const bool registered = m_world.Register();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!registered)
            m_begun = true;  // the exit has gone past the statics
        return !m_begun;
    }

    bool ExitGate::ExitBegun() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_begun;
    }

    std::chrono::milliseconds ExitGate::TimeLeft() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_deadlineSet)
            return m_limit;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - m_world.Now());
        return std::max(left, std::chrono::milliseconds(0));
    }

    void ExitGate::SetCleanup(Cleanup cleanup)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cleanup = cleanup;
    }

    void ExitGate::OnExit()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_begun = true;
        if (!m_deadlineSet)
        {
            m_deadline = m_world.Now() + m_limit;
            m_deadlineSet = true;
        }
        while (CallsOnOtherThreads() > 0 && m_world.Now() < m_deadline)
            m_world.WaitUntil(m_changed, lock, m_deadline);
        if (m_cleanupDone || m_cleanup == nullptr)
            return;
        m_cleanupDone = true;
        const Cleanup cleanup = m_cleanup;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - m_world.Now());
        lock.unlock();
        cleanup(std::max(left, std::chrono::milliseconds(0)));
    }

    void ExitGate::Stop(Call& call)
    {
        call.Leave();
        m_world.Park();
    }

    void ExitGate::WakeWaiters()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changed.notify_all();
    }

    std::size_t ExitGate::CallsOnOtherThreads() const
    {
        const auto self = std::this_thread::get_id();
        return static_cast<std::size_t>(std::count_if(m_calls.begin(), m_calls.end(),
                                                      [self](std::thread::id id) { return id != self; }));
    }
}
