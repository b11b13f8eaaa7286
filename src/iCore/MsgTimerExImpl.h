#pragma once
// One start of a MsgTimerEx (internal): a message object of the timer's thread with its own
// message timer; alive until it is replaced, stopped or (one-shot) has called back.

#include <boost/function.hpp>

#include "iCore/MsgTimer.h"
#include "iCore/MsgTimerEx.h"

namespace iCore
{
    class MsgTimerEx::Impl : public MsgObject
    {
    public:
        using CallbackFn = boost::function<void (Impl*)>;

        // Empty callback: fatal "m_fn"; a bad interval raises from here.
        Impl(MsgThread& thread, const CallbackFn& fn, int ms, bool periodic);
        ~Impl() override;

        void OnTimer(MsgTimerT<int>* timer);
        void MarkAsDead();  // fatal "Alive()" when already dead
        bool Alive() const { return m_alive; }
        bool Periodic() const { return m_repeat; }

    private:
        MsgTimerT<int> m_timer;
        CallbackFn m_fn;
        bool m_repeat;
        bool m_alive = true;
    };
}
