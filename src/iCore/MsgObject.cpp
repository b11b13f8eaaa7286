/*
 * Takes a message object through its life on a thread. Init gives it a signature and registers it,
 * the posting methods test two destroy flags before they pass a message on, and the destructor
 * tells the thread that the object is going. A destructor running on another thread, which only a
 * thread without context checks permits, raises the request flag, hands over a task and waits for
 * OnDestroy's signal.
 */
#include "iCore/MsgObject.h"

#include <boost/make_shared.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ThreadSyncEvent.h"
#include "iCore/AsyncObjectTasks.h"
#include "iCore/CurrentMsgThread.h"
#include "iCore/MsgObjectDelayRunner.h"
#include "iCore/MsgThread.h"

namespace
{
    constexpr Platform::dword c_crossThreadDestroyWaitMs = 10000;
}

iCore::MsgObject::MsgObject(MsgThread& thread, ThreadOwnershipMode mode) : m_thread(&thread)
{
    Init(thread, mode);
}

iCore::MsgObject::MsgObject(ThreadOwnershipMode mode) : MsgObject(CurrentMsgThread(), mode) {}

void iCore::MsgObject::Init(MsgThread& thread, ThreadOwnershipMode mode)
{
    int signature = 0;
    // Zero is skipped because MsgBase::SignatureCheck takes it as "nothing to check".
    while (signature == 0)
        signature = thread.GenerateCheckSignature();
    m_checkSignature.AtomicStore(signature);

    thread.ObjectCreated();
    CheckContext();
    ESS_ASSERT(m_thread->IsRunning());
    if (mode == OwnedByThread)
    {
        thread.AddObjectToDestroyList(this);
        m_inDestroyList = true;
    }
}

iCore::MsgObject::~MsgObject()
{
    MsgThread& thread = *m_thread;
    const bool checked = thread.ContextChecked();
    CheckContext();
    if (m_inDestroyList)
        thread.RemoveObjectFromDestroyList(this);
    // The runner is a message object on the same thread, so it goes while m_thread is still set.
    m_delayRunner.reset();

    // With context checks on, CheckContext has already ensured the first branch. Without them a
    // stopped thread is passed over: no loop would run the task, and the wait would time out.
    if (checked || thread.IsRunning())
    {
        if (thread.InCurrentThreadContext())
            thread.MsgObjectDestroyed(this);
        else
            DestroyFromOtherThread();
    }

    m_thread.Clear();
    m_checkSignature.AtomicStore(0);
}

void iCore::MsgObject::DestroyFromOtherThread()
{
    // Raised first, so that new posts are refused and a queued message that still runs fails its
    // CheckDestination.
    m_destroyRequested.AtomicStore(1);
    m_destroyProcessed.AtomicStore(0);
    // Shared with the task, so the event outlives whichever side finishes first.
    auto syncEvent = boost::make_shared<ThreadSyncEvent>(true);
    AsyncExecuteDestroy(syncEvent);
    if (!syncEvent->Wait(c_crossThreadDestroyWaitMs))
        ESS_ASSERT(0 && "Wait fail!");
    ESS_ASSERT(m_destroyProcessed.Get());
}

bool iCore::MsgObject::IsYourThread(MsgThread& thread)
{
    return &*m_thread == &thread;
}

iCore::ITimerManager* iCore::MsgObject::GetTimerManager()
{
    return m_thread->GetTimerManager();
}

void iCore::MsgObject::CheckContext() const
{
    if (m_thread->ContextChecked() && !m_thread->InCurrentThreadContext())
        ESS_ASSERT(getMsgThread().InCurrentThreadContext());
}

void iCore::MsgObject::CondAssertNotDestroyReq(bool throwInstead) const
{
    if (m_destroyRequested.AtomicLoad() == 0)
        return;
    // Posts through PutMsgInQueue get an exception here; PutOwned and PutFunctorAsserted halt
    // instead.
    if (throwInstead)
        ESS_THROW(ESS::Exception, "Destroy requested");
    ESS_HALT("Destroy requested");
}

void iCore::MsgObject::CondAssertNotDestroyed(bool throwInstead) const
{
    if (m_destroyProcessed.AtomicLoad() == 0)
        return;
    if (throwInstead)
        ESS_THROW(ESS::Exception, "Destroy processed");
    ESS_HALT("Destroy processed");
}

void iCore::MsgObject::PutMsgToThread(MsgBase* pMsg, bool throwInstead)
{
    CondAssertNotDestroyReq(throwInstead);
    CondAssertNotDestroyed(throwInstead);
    ESS_ASSERT(pMsg);
    m_thread->PutMsg(pMsg);
}

void iCore::MsgObject::PutMsgInQueue(MsgBase* msg)
{
    PutMsgToThread(msg, true);
}

void iCore::MsgObject::PutOwned(MsgBase* msg)
{
    // Frees the message if the post throws. After acceptance the thread may already have deleted
    // it, so release only forgets the pointer.
    std::unique_ptr<MsgBase> owned(msg);
    PutMsgToThread(msg, false);
    owned.release();
}

void iCore::MsgObject::PutFunctorAsserted(MsgBase* msg)
{
    std::unique_ptr<MsgBase> owned(msg);
    CondAssertNotDestroyReq(false);
    CondAssertNotDestroyed(false);
    m_thread->PutMsg(msg);
    owned.release();
}

void iCore::MsgObject::RunDelayed(const boost::function<void ()>& fn, int delayMs, bool repeat)
{
    if (!m_delayRunner)
        m_delayRunner.reset(new DelayRunner(*this));
    m_delayRunner->Add(fn, delayMs, repeat);
}

void iCore::MsgObject::AsyncDeleteSelf()
{
    getMsgThread().AsyncDelete(this);
}

void iCore::MsgObject::AsyncSetReadyForDeleteFlag(Utils::AtomicBool& flag)
{
    getMsgThread().RunAsyncTask(boost::make_shared<AsyncSetReadyForDeleteFlagTask>(flag));
}

void iCore::MsgObject::AsyncExecuteDestroy(boost::shared_ptr<ThreadSyncEvent> syncEvent)
{
    getMsgThread().RunAsyncTask(boost::make_shared<AsyncExecuteDestroyTask>(this, syncEvent));
}

void iCore::MsgObject::OnDestroy(boost::shared_ptr<ThreadSyncEvent> syncEvent)
{
    // Set before the signal, because the waiting destructor asserts this flag as soon as it wakes.
    // The signal comes last: after it the object may be gone.
    m_destroyProcessed.AtomicStore(1);
    ESS_ASSERT(syncEvent.get() != 0);
    getMsgThread().MsgObjectDestroyed(this);
    ThreadSyncEvent::Ready(syncEvent);
}
