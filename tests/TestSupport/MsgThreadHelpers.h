#pragma once
// Running test code on a message thread from the test's own thread, and waiting for what is
// already queued there.

#include <functional>

#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

namespace TestSupport
{
    // Runs fn on the message thread and waits for it.
    inline void OnThread(iCore::MsgThread& thread, const std::function<void ()>& fn)
    {
        iCore::MsgThreadFnBlocked(thread, fn);
    }

    // Waits until everything posted to thread before this call has run, and what that posted
    // locally in turn (two hops deep).
    inline void Flush(iCore::MsgThread& thread)
    {
        for (int round = 0; round < 3; ++round)
            iCore::MsgThreadFnBlocked(thread, []() {});
    }
}
