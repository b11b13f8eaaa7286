#pragma once

#include <string>

#include "Platform/PlatformThread.h"

namespace iCore
{
    // How a thread runner starts and stops its message thread. Time-outs are ms; 0 = no limit.
    struct ThreadRunnerFuncProfile
    {
        int noBreakOnStop = 0;  // non-zero: on stop, wait for the loop to end by itself
        std::string name;       // base name of the message thread
        Platform::Thread::Priority priority = Platform::Thread::NormalPriority;
        int startTimeoutMs = 0;
        int stopTimeoutMs = 0;
        // false: the runner is built and destroyed on one thread; true: the end may be awaited
        // on another thread than the constructing one.
        bool waitFromAnyThread = false;
    };
}
