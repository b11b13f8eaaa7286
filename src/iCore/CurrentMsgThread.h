#pragma once
// The message thread running on the calling OS thread.
//
// A message thread registers itself for its OS thread from the start of its loop body to its very
// end (MsgThreadTracker). Every OS thread sees only its own entry; asking from a thread that runs
// no message loop answers null and leaves nothing behind.

#include "iCore/iCoreFwd.h"

namespace iCore
{
    class MsgThreadTracker
    {
    public:
        // Fatal "m_map[id] == 0" when the OS thread already runs a registered message thread.
        explicit MsgThreadTracker(MsgThread& thread);
        // Fatal "i != m_map.end()" when the OS thread is not registered.
        ~MsgThreadTracker();
        MsgThreadTracker(const MsgThreadTracker&) = delete;
        MsgThreadTracker& operator=(const MsgThreadTracker&) = delete;
    };

    MsgThread* CurrentMsgThreadPtr();
    MsgThread& CurrentMsgThread();  // fatal "p" off a message thread
}
