#pragma once
// A timer owned by one message object; each expiry runs the owner's handler on the owner's thread.
//
// The timer never waits itself: Start arms it on the owner's timer manager (the process-wide timer
// thread), which on expiry posts a clone of the timer's event message to the owner. Intervals are
// 1 .. 1296000000 ms (15 days); Start with any other value raises ESS::Exception
// "Bad iCore::MsgTimer interval: <n>" and changes nothing. A clone already posted is not recalled
// by Stop, a new Start or the timer's destruction: only the owner's destruction drops it.
// Start, Stop and the destructor may run on any thread (normally the owner's); the handler always
// runs on the owner's thread. On expiry the timer thread calls into the owner (PutMsgInQueue, a
// virtual call), so a timer is stopped or destroyed before the owner's dynamic type changes: a
// member of the owner's most-derived class, or stopped in its destructor (every timer before the
// message-object base goes at the latest: "!blockEvent"). MsgObject::RunDelayed needs nothing of
// this. A class derived from MsgTimerT stops the timer in its own destructor: the timer thread
// calls the timer until it is unlisted.

#include <memory>
#include <string>

#include "Platform/PlatformTypes.h"
#include "Utils/AtomicInt.h"
#include "iCore/IMsgTimer.h"
#include "iCore/MsgObjectBase.h"
#include "iCore/MsgParam.h"

namespace iCore
{
    // Readable class name of the owner's dynamic type (null: fatal "pOwner != 0").
    std::string TimerOwnerInformation(MsgObjectBase* pOwner);

    template<class TTag>
    class MsgTimerT : public IMsgTimer
    {
    public:
        static constexpr Platform::dword c_minInterval = 1;
        static constexpr Platform::dword c_maxInterval = 1296000000;

        // Handler: a member function of TOwner taking the timer (as IMsgTimer* or MsgTimerT*).
        template<class TOwner, class THandlerParam>
        MsgTimerT(TOwner* owner, void (TOwner::*handler)(THandlerParam))
        {
            InitOwner(owner);
            BindEvent(owner, MakeMsgParam(owner, handler, this, true));
        }

        ~MsgTimerT() override;
        MsgTimerT(const MsgTimerT&) = delete;
        MsgTimerT& operator=(const MsgTimerT&) = delete;

        void Start(Platform::dword interval, bool repeat);
        void Stop();
        bool Enabled() const { return m_active.AtomicLoad() != 0; }
        bool Repeated() const { return m_repeated; }

        void setTag(TTag tag);
        TTag getTag() const;  // fatal "!m_tagEmpty" before setTag
        void ClearTag();

        // Replaces the event message (the timer must not be armed).
        void BindEvent(MsgBase* msg);
        void AssertNotActive() const;
        void CheckFatalTimeout(Platform::dword value) const;

        // IMsgTimer
        void SafeStop() override;
        void SafeStart(Platform::dword start, Platform::dword interval, bool repeat) override;
        Platform::dword GetWaitTime(Platform::dword now) override;
        bool Process(Platform::dword now, bool force) override;
        bool TryRestart(Platform::dword now) override;
        void NotifyMsgObjectDestroyed(MsgObjectBase* obj) override;
        bool StopByThread(MsgThread& thread) override;
        std::string DebugInfo() const override;

    private:
        void InitOwner(MsgObjectBase* owner);
        void BindEvent(MsgObjectBase* owner, MsgBase* msg);
        void SendEvent();

        bool m_tagEmpty = true;
        TTag m_tag = TTag();
        std::unique_ptr<MsgBase> m_event;
        MsgObjectBase* m_pOwner = nullptr;
        ITimerManager* m_pManager = nullptr;
        Utils::AtomicInt m_active;
        Platform::dword m_start = 0;
        Platform::dword m_interval = 0;
        bool m_repeated = false;
        std::string m_debugInfo;
    };

    extern template class MsgTimerT<int>;
}
