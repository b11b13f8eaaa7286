#pragma once
// The report a monitor of message threads leaves when it finds a thread stuck: the thread's queue
// dump (at most 32 entries, plus its profiler's report when it owns one) written as
// "ThreadMonitorCrushInfo.txt" next to the executable, replacing an older one. Never throws;
// every failure is silent. Call it on the thread, or while the thread is held inside one message.

#include <string>

#include "iCore/iCoreFwd.h"

namespace iCore
{
    class MsgThreadMonitor
    {
    public:
        static void OnMonitoringError(MsgThread& thread);
        // The same into the given folder.
        static void OnMonitoringErrorIn(MsgThread& thread, const std::string& folder);

        static const char* const c_fileName;
    };

    // Entry points kept for a thread monitor; they do nothing.
    void DoFinalizeThreads();

    namespace ThreadRunner
    {
        void FinalizeThreads();
    }
}
