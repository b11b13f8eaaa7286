#pragma once
// The delayed and periodic functions of one message object (internal to MsgObject).
//
// The runner is a message object of its own on the owner's thread, made by the owner's first
// delayed run and destroyed by the owner's base part. Each run is an item with its own timer whose
// event goes to the runner, never to the owner: the timer thread touches only the runner and its
// items, which stay whole until the runner's own destructor has unlisted every item (under the
// timer thread's lock, so a firing in progress has ended). So a run that comes due while the
// owner's destructors run never calls into the owner: its event waits in the thread's queue and is
// dropped with the runner. The event runs the item's function on the owner's thread; a one-shot
// item is erased after its function has run (also when it throws), a repeating one stays until the
// owner is destroyed. Everything but the timers' firing runs on the owner's thread.

#include <list>
#include <memory>
#include <string>

#include <boost/function.hpp>

#include "iCore/MsgObject.h"
#include "iCore/MsgTimer.h"

namespace iCore
{
    class MsgObject::DelayRunner : public MsgObject
    {
    public:
        class Item : public MsgTimerT<int>
        {
        public:
            Item(DelayRunner* runner, const boost::function<void ()>& fn, bool repeat)
                : MsgTimerT<int>(runner, &DelayRunner::RunItem), m_fn(fn), m_repeat(repeat),
                  m_ownerInfo(runner->m_ownerInfo)
            {
            }
            // Unlisted before the base part begins to go: the timer thread may be calling it.
            ~Item() override { Stop(); }

            // The owner's class, as for a timer of the owner's own.
            std::string DebugInfo() const override { return m_ownerInfo; }

            boost::function<void ()> m_fn;
            bool m_repeat;

        private:
            std::string m_ownerInfo;
        };

        // On the owner's thread, which runs (fatal otherwise, as for every message object).
        explicit DelayRunner(MsgObject& owner)
            : MsgObject(owner.getMsgThread(), OwnedByCreator), m_ownerInfo(TimerOwnerInformation(&owner))
        {
        }
        // Unlists every item before the message-object base goes.
        ~DelayRunner() override { m_list.clear(); }

        // Empty fn: fatal "fn"; delayMs below 1: fatal "delayMs > 0"; the interval rules of
        // MsgTimerT apply (the item is then not added).
        void Add(const boost::function<void ()>& fn, int delayMs, bool repeat);
        // The items' event. Fatal "i != m_list.end()" for an unknown timer.
        void RunItem(MsgTimerT<int>* timer);

        std::size_t Size() const { return m_list.size(); }

    private:
        std::string m_ownerInfo;
        std::list<std::unique_ptr<Item>> m_list;
    };
}
