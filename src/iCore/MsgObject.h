#pragma once
// Base of every object that lives on a message thread.
//
// Bound for life to one thread. Under model 0 it is created, used and destroyed on that thread
// (fatal "getMsgThread().InCurrentThreadContext()" otherwise); other threads reach it only by
// posting. Ownership mode 0: the creator destroys it; mode 1: the thread owns it and destroys it
// when its loop ends, unless it was destroyed before. Its destruction deletes its queued messages
// (unexecuted), its timers and its pool tasks; it must not happen inside one of its own messages
// ("Delete self!": use AsyncDeleteSelf). Posting operations may be called on any thread; a message
// the thread refuses (not running) is freed and the exception goes to the caller.

#include <memory>

#include <boost/function.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "Utils/AtomicInt.h"
#include "Utils/SafeRef.h"
#include "iCore/MsgObjectBase.h"
#include "iCore/MsgParam.h"

namespace Utils
{
    class AtomicBool;
    class ThreadSyncEvent;
}

namespace iCore
{
    // The one-shot event of a destruction started on another thread.
    using ThreadSyncEvent = Utils::ThreadSyncEvent;

    // Cache-line aligned: the fields posters read (signature, destroy flags) stay apart from the
    // reference counter that every message changes.
    class alignas(64) MsgObject : public MsgObjectBase
    {
    public:
        enum ThreadOwnershipMode
        {
            OwnedByCreator = 0,
            OwnedByThread = 1,
        };

        MsgObject(MsgThread& thread, ThreadOwnershipMode mode = OwnedByCreator);
        // On the calling OS thread's message thread (fatal "p" when it runs none).
        explicit MsgObject(ThreadOwnershipMode mode = OwnedByCreator);
        ~MsgObject() override;
        MsgObject(const MsgObject&) = delete;
        MsgObject& operator=(const MsgObject&) = delete;

        MsgThread& getMsgThread() const { return *m_thread; }
        bool IsYourThread(MsgThread& thread) override;
        ITimerManager* GetTimerManager() override;
        bool getDestroyRequested() const override { return m_destroyRequested.AtomicLoad() != 0; }

        void CheckContext() const;
        void CondAssertNotDestroyReq(bool throwInstead) const;
        void CondAssertNotDestroyed(bool throwInstead) const;

        // ---- posting (any thread) ----

        template<class TOwner, class TFn, class TParam>
        static MsgBase* CreateMsg(TOwner owner, TFn fn, const TParam& param, bool keepParam = false)
        {
            return MakeMsgParam(owner, fn, param, keepParam);
        }

        template<class TOwner, class TFn, class TParam>
        void PutMsg(TOwner owner, TFn fn, const TParam& param, bool keepParam = false)
        {
            PutOwned(CreateMsg(owner, fn, param, keepParam));
        }

        template<class F>
        void Function(F f) { f(); }

        template<class F>
        MsgBase* CreateFunctorMsg(F f)
        {
            return CreateMsg(this, &MsgObject::Function<F>, f, true);
        }

        template<class F>
        void PutFunctor(F f) { PutOwned(CreateFunctorMsg(f)); }

        // delayMs below 1: posted to run at once; otherwise the delay is registered (RunDelayed)
        // when the posted message runs on the object's thread.
        template<class F>
        void PutFunctor(F f, int delayMs, bool repeat)
        {
            if (delayMs < 1)
            {
                PutFunctorAsserted(CreateFunctorMsg(f));
                return;
            }
            boost::function<void ()> fn(f);
            PutFunctorAsserted(CreateFunctorMsg([this, fn, delayMs, repeat]() { RunDelayed(fn, delayMs, repeat); }));
        }

        void PutMsgToThread(MsgBase* pMsg, bool throwInstead);
        void PutMsgInQueue(MsgBase* msg) override;

        // ---- delayed runs (on the object's thread) ----

        // A run that comes due while the object's destructors run is dropped: it never calls into
        // the object (its timer's event goes to a runner the base part destroys).
        void RunDelayed(const boost::function<void ()>& fn, int delayMs, bool repeat);

        // ---- deferred deletion and flags ----

        void AsyncDeleteSelf();
        void AsyncSetReadyForDeleteFlag(Utils::AtomicBool& flag);
        void AsyncExecuteDestroy(boost::shared_ptr<ThreadSyncEvent> syncEvent);
        void OnDestroy(boost::shared_ptr<ThreadSyncEvent> syncEvent);

        class DelayRunner;

    private:
        void Init(MsgThread& thread, ThreadOwnershipMode mode);
        void PutOwned(MsgBase* msg);            // PutMsgToThread(msg, false); frees msg if refused
        void PutFunctorAsserted(MsgBase* msg);  // destroy checks as assertions, then the thread's PutMsg
        void DestroyFromOtherThread();

        Utils::SafeRef<MsgThread> m_thread;
        Utils::AtomicInt m_destroyRequested;
        Utils::AtomicInt m_destroyProcessed;
        boost::scoped_ptr<DelayRunner> m_delayRunner;
        bool m_inDestroyList = false;
    };
}
