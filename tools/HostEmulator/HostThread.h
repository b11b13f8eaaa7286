#pragma once
// A thread of the emulated host: a named OS thread running the tasks given to it one by one, in
// order. The plug-in sees every host call made from such a thread (never the process's main
// thread unless a scenario asks for it).
//
// Any thread may post or run tasks; Stop (also the destructor) runs what is queued, then joins.
// Tasks posted after Stop are dropped.
//
// Out of work, the loop watches for a new task a short while (c_watch) before it sleeps, as a
// client's busy main loop would be awake: a post that comes meanwhile wakes nobody, so the
// plug-in's thread that posts (a write that makes completions due) pays no wake-up.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace HostEmu
{
    class HostThread
    {
    public:
        explicit HostThread(std::string name);
        ~HostThread();
        HostThread(const HostThread&) = delete;
        HostThread& operator=(const HostThread&) = delete;

        // false (and the task dropped) once the thread stops.
        bool Post(std::function<void ()> task);
        // Runs the task there and waits for it; inline when called on this thread; not at all
        // once the thread stops.
        void Run(const std::function<void ()>& task);
        // Waits until nothing is queued or running.
        void WaitIdle();
        void Stop();

        bool IsCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }
        const std::string& Name() const { return m_name; }

    private:
        static constexpr std::chrono::microseconds c_watch{50};

        void Loop();
        // Outside the lock: returns once a task (or Stop) came, or c_watch after 'idleSince'.
        void WatchForWork(std::chrono::steady_clock::time_point idleSince) const;

        const std::string m_name;
        std::mutex m_mutex;
        std::condition_variable m_wake;
        std::condition_variable m_idle;
        std::deque<std::function<void ()>> m_tasks;
        bool m_running = false;
        bool m_stopping = false;
        bool m_waiting = false;  // the loop sleeps until a post wakes it
        std::atomic<bool> m_hasWork{false};  // tasks queued or Stop called: what the watch looks at
        std::thread m_thread;
    };
}
