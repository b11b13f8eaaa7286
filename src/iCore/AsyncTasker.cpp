/*
 * Queues work on a message thread in two strengths. An ordinary task runs only if its message is
 * executed, while a strong function rides in a DtorExec and runs when the message is destroyed,
 * executed or not.
 */
#include "iCore/AsyncTasker.h"

#include "Platform/OsTryCatch.h"

iCore::AsyncTasker::DtorExec::~DtorExec()
{
    // An exception (an empty function's among them) cannot leave a destructor: it ends the process.
    if (m_armed)
        Platform::RunGuarded([this]() { m_fn(); }, L"iCore::AsyncTasker::DtorExec");
}

void iCore::AsyncTasker::Execute(boost::shared_ptr<MsgThread::AsyncTask> task)
{
    PutMsg(this, &AsyncTasker::DoExecute, task, false);
}

void iCore::AsyncTasker::DoExecute(boost::shared_ptr<MsgThread::AsyncTask> task)
{
    task->Execute();
}

void iCore::AsyncTasker::ExecStrong(const boost::function<void ()>& fn)
{
    // Kept beside the message so that a refused post can still reach the function.
    DtorExec* exec = nullptr;
    std::unique_ptr<MsgBase> msg(CreateStrongMsg(fn, &exec));
    CondAssertNotDestroyReq(false);
    CondAssertNotDestroyed(false);
    try
    {
        getMsgThread().PutMsg(msg.get());
    }
    catch (...)
    {
        // Must precede the rethrow: unwinding destroys the message, which would otherwise run the
        // function on the caller's thread.
        exec->Disarm();
        throw;
    }
    msg.release();
}

iCore::MsgBase* iCore::AsyncTasker::CreateExecuteMsg(const boost::shared_ptr<MsgThread::AsyncTask>& task)
{
    return CreateMsg(this, &AsyncTasker::DoExecute, task, false);
}

iCore::MsgBase* iCore::AsyncTasker::CreateStrongMsg(const boost::function<void ()>& fn, DtorExec** exec)
{
    std::unique_ptr<DtorExec> holder(new DtorExec(fn));
    DtorExec* raw = holder.get();
    MsgBase* msg = CreateMsg(this, &AsyncTasker::ExecStrongImpl, raw, false);
    // The message owns the DtorExec from here; a second owner would delete it twice.
    holder.release();
    if (exec != nullptr)
        *exec = raw;
    return msg;
}
