#pragma once
// The message object every message thread owns for work that is addressed to no user object:
// async tasks, guaranteed-run functions, deferred deletions, the second half of a destruction
// started on another thread. Its messages survive the destruction of any user object and may
// themselves destroy user objects. Created by the loop (ownership mode 0), released at its end.

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"

namespace iCore
{
    class AsyncTasker : public MsgObject
    {
    public:
        // Runs its function when destroyed: a message that owns one runs the function whether it
        // is executed or dropped.
        class DtorExec
        {
        public:
            explicit DtorExec(const boost::function<void ()>& fn) : m_fn(fn) {}
            ~DtorExec();
            DtorExec(const DtorExec&) = delete;
            DtorExec& operator=(const DtorExec&) = delete;

            // The message was refused and never reached the thread: the function must not run.
            void Disarm() { m_fn.clear(); m_armed = false; }

        private:
            bool m_armed = true;
            boost::function<void ()> m_fn;
        };

        explicit AsyncTasker(MsgThread& thread) : MsgObject(thread, OwnedByCreator) {}

        // Posts a message that runs the task (on the thread's order).
        void Execute(boost::shared_ptr<MsgThread::AsyncTask> task);
        void DoExecute(boost::shared_ptr<MsgThread::AsyncTask> task);
        void ExecStrong(const boost::function<void ()>& fn);
        void ExecStrongImpl(DtorExec*) {}

        // The messages themselves, for posting under the thread's queue lock.
        MsgBase* CreateExecuteMsg(const boost::shared_ptr<MsgThread::AsyncTask>& task);
        MsgBase* CreateStrongMsg(const boost::function<void ()>& fn, DtorExec** exec = nullptr);
    };
}
