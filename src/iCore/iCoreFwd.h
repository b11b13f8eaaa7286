#pragma once
// Forward declarations of the message-thread layer, for headers that only pass its types around.

namespace iCore
{
    class MsgBase;
    class MsgObjectBase;
    class MsgObject;
    class MsgThread;
    class MsgProcessor;
    class IMsgObject;
    class IMsgTimer;
    class ITimerManager;
    class TimerThread;
    class TimerThreadUser;
    class ThreadPool;
    class AsyncTasker;
    class MsgTimerEx;
    class ThreadRunnerFunc;
    template<class TTag> class MsgTimerT;
}
