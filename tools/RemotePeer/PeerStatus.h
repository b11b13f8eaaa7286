#pragma once
// What the remote peer's thread tells the thread that drives it: the session's state, the media
// modules that said hello, the running transfer and the lines to print. One mutex guards it all;
// a change wakes the waiters once one of their conditions holds (checked under the lock), so a
// transfer's progress does not wake a thread that waits for its end.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace RemotePeer
{
    struct ModuleHello
    {
        long m_pid = 0;
        std::string m_cwd;
        std::string m_args;
    };

    struct TransferResult
    {
        std::string m_kind;  // "both", "blast", "echo", "flood"; empty when none ran
        bool m_running = false;
        bool m_ok = false;
        std::string m_error;
        std::uint64_t m_toTotal = 0;     // bytes asked for to the module (all rounds)
        std::uint64_t m_fromTotal = 0;   // bytes asked for from the module
        std::uint64_t m_toModule = 0;    // bytes the module confirmed (sink) or echoed back
        std::uint64_t m_fromModule = 0;  // bytes received from the module and checked
        std::chrono::steady_clock::time_point m_start;
        std::chrono::steady_clock::time_point m_end;

        double Seconds() const { return std::chrono::duration<double>(m_end - m_start).count(); }
    };

    class PeerStatus
    {
    public:
        template<class F>
        void Change(F f)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            f(*this);
            const auto holds = [this](const Condition* cond) { return (*cond)(*this); };
            if (std::any_of(m_waiting.begin(), m_waiting.end(), holds))
                m_changed.notify_all();
        }

        // Waits until cond holds (read under the lock) or the limit passes.
        using Condition = std::function<bool (const PeerStatus&)>;
        bool WaitFor(const Condition& cond, std::chrono::milliseconds limit)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_waiting.push_back(&cond);
            const bool met = m_changed.wait_for(lock, limit, [&]() { return cond(*this); });
            m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), &cond));
            return met;
        }

        template<class F>
        auto Read(F f) const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return f(*this);
        }

        bool m_sessionUp = false;
        bool m_moduleUp = false;  // the present session's media module said hello (frames reach it)
        int m_sessions = 0;  // sessions that connected so far
        std::vector<ModuleHello> m_modules;
        std::vector<std::string> m_reports;
        TransferResult m_transfer;
        std::vector<std::string> m_lines;  // to print, oldest first

    private:
        mutable std::mutex m_mutex;
        std::condition_variable m_changed;
        std::vector<const Condition*> m_waiting;  // of the threads in WaitFor
    };
}
