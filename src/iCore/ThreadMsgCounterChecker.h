#pragma once
// Counts one message thread into the process-wide number of live message threads; when the last
// one goes, no counted message may be left (MsgBase::CounterCheck).
//
// The count is guarded by a process-wide lock that a delayed initialiser creates: a message thread
// constructed before the application start has run the delayed initialisers is the fatal
// assertion "GPLock != 0".

namespace iCore
{
    class ThreadMsgCounterChecker
    {
    public:
        ThreadMsgCounterChecker();
        ~ThreadMsgCounterChecker();
        ThreadMsgCounterChecker(const ThreadMsgCounterChecker&) = delete;
        ThreadMsgCounterChecker& operator=(const ThreadMsgCounterChecker&) = delete;

        static int LiveThreads();
    };
}
