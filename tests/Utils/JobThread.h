/*
 * Runs posted jobs one after another on a single named thread, so tests can act on code that hands
 * work to another thread. Post appends to a queue, Loop takes jobs from its front, and the mutex
 * guards the queue, the stop flag and both counters. Destruction lets the queue run empty before
 * the loop ends.
 */
#pragma once
// Test stand-in for a message thread: a named thread that runs posted jobs in order.
// Jobs that throw are caught and counted (a real message thread would end the process).

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <boost/function.hpp>

#include "Platform/PlatformThread.h"
#include "TestSupport/WaitHelpers.h"
#include "Utils/ThreadContext.h"
#include "Utils/ThreadRunFn.h"

namespace TestUtils
{
    class JobThread
    {
    public:
        explicit JobThread(const std::string& name)
        {
            // Started in the constructor body, when the members Loop uses have already been
            // initialised.
            m_runner = Utils::CreateThreadRunFn([this]() { Loop(); }, name);
        }

        ~JobThread()
        {
            {
                // Setting the flag under the mutex keeps it from falling between Loop's test of
                // the condition and its sleep, where the wake-up would be lost.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stop = true;
            }
            m_cond.notify_all();
            m_runner.reset();
        }

        void Post(const boost::function<void ()>& job, int delayMs = 0)
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_jobs.push_back(job);
                // The delay is only recorded for LastDelay; the job is queued at once.
                m_lastDelay = delayMs;
            }
            m_cond.notify_all();
        }

        Utils::ThreadContext::RunFn RunFn()
        {
            // The function holds a plain pointer to this object and must not be called after it is
            // destroyed.
            return [this](const boost::function<void ()>& job, int delayMs) { Post(job, delayMs); };
        }

        // A context whose target id is learnt from the thread itself.
        Utils::ThreadContext Context() { return Utils::ThreadContext(RunFn(), false); }

        int Thrown()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_thrown;
        }

        int LastDelay()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_lastDelay;
        }

    private:
        void Loop()
        {
            for (;;)
            {
                boost::function<void ()> job;
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_cond.wait(lock, [this]() { return m_stop || !m_jobs.empty(); });
                    // Testing the queue and not the flag means jobs posted before the stop still
                    // run.
                    if (m_jobs.empty())
                        return;
                    // The job is taken out under the lock but run without it, so it may itself
                    // call Post.
                    job = m_jobs.front();
                    m_jobs.pop_front();
                }
                try
                {
                    job();
                }
                catch (...)
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_thrown;
                }
            }
        }

        std::mutex m_mutex;
        std::condition_variable m_cond;
        std::deque<boost::function<void ()>> m_jobs;
        bool m_stop = false;
        int m_thrown = 0;
        // Stays -1 until the first Post, which tells "nothing posted" from a delay of 0.
        int m_lastDelay = -1;
        std::unique_ptr<Utils::IVirtualDestroy> m_runner;
    };

    using TestSupport::Gate;
}
