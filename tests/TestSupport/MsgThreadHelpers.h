#pragma once
// Running test code on a message thread from the test's own thread, and running a message thread
// until it is idle.

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport/WaitHelpers.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadPool.h"

namespace TestSupport
{
    // Runs fn on the message thread and waits for it.
    inline void OnThread(iCore::MsgThread& thread, const std::function<void ()>& fn)
    {
        iCore::MsgThreadFnBlocked(thread, fn);
    }

    // Whether thread has nothing left to run: its quick and incoming queues are empty and its pool
    // has no task queued or running. On the thread only.
    inline bool IsIdleOnThread(iCore::MsgThread& thread)
    {
        iCore::ThreadPool& pool = thread.GetThreadPool();
        return thread.QuickCount() == 0 && thread.IncomingCount() == 0 && pool.QueuedCount() == 0 &&
               pool.IdleThreadCount() == pool.ThreadCount();
    }

    // From another thread: lets thread run until it is idle (see IsIdleOnThread), however many
    // hops what is queued posts on. Timers not yet due are not waited for. Returns false when the
    // thread is still busy at the limit; a thread that is not running counts as idle.
    inline bool RunUntilIdle(iCore::MsgThread& thread, std::chrono::milliseconds limit = c_waitLimit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (int round = 0;; ++round)
        {
            if (!thread.IsRunning())
                return true;
            bool idle = false;
            iCore::MsgThreadFnBlocked(thread, [&thread, &idle]() { idle = IsIdleOnThread(thread); });
            if (idle)
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            if (round >= 16)  // something runs on: a pool task, another thread posting
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // RunUntilIdle that fails the test when the thread does not become idle.
    inline void Flush(iCore::MsgThread& thread)
    {
        EXPECT_FALSE(thread.InCurrentThreadContext()) << "Flush runs from another thread";
        if (thread.InCurrentThreadContext())
            return;
        EXPECT_TRUE(RunUntilIdle(thread)) << "message thread '" << thread.GetName() << "' did not become idle";
    }
}
