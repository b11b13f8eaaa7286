#pragma once
// X<TProc, TParams>: a process test object on a worker message thread of its own ("WorkerThread").
// Construction starts the thread and makes TProc(thread, params) on it (the thread owns it);
// destruction waits, without a limit, until the object itself has broken the thread's loop, so
// the owner blocks for the object's whole life.

#include "Utils/IBasicInterface.h"
#include "iCore/ThreadRunnerFunc.h"

namespace Tests::Vdi::Client
{
    inline iCore::ThreadRunnerFuncProfile WorkerProfile()
    {
        iCore::ThreadRunnerFuncProfile profile;
        profile.noBreakOnStop = 1;
        profile.name = "WorkerThread";
        profile.priority = Platform::Thread::LowPriority;
        return profile;
    }

    template<class TProc, class TParams>
    class X : public Utils::IVirtualDestroy
    {
    public:
        explicit X(const TParams& params) : m_runner(WorkerProfile(), [params](iCore::MsgThread& thread) { Body(thread, params); })
        {
        }

    private:
        static void Body(iCore::MsgThread& thread, const TParams& params) { new TProc(thread, params); }

        iCore::ThreadRunnerFunc m_runner;
    };
}
