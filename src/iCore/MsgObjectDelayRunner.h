#pragma once
// The delayed and periodic functions of one message object (internal to MsgObject).
//
// Each run is an item with its own timer whose event calls MsgObject::DelayTimer on the owner;
// that posts one more message which runs the item's function. A one-shot item is erased after its
// function has run (also when it throws); a repeating one stays until the owner is destroyed.
// Everything runs on the owner's thread.

#include <list>
#include <memory>

#include <boost/function.hpp>

#include "iCore/MsgObject.h"
#include "iCore/MsgTimer.h"

namespace iCore
{
    class MsgObject::DelayRunner
    {
    public:
        class Item : public MsgTimerT<int>
        {
        public:
            Item(MsgObject* owner, const boost::function<void ()>& fn, bool repeat)
                : MsgTimerT<int>(owner, &MsgObject::DelayTimer), m_fn(fn), m_repeat(repeat)
            {
            }
            // Unlisted before the base part begins to go: the timer thread may be calling it.
            ~Item() override { Stop(); }

            boost::function<void ()> m_fn;
            bool m_repeat;
        };

        explicit DelayRunner(MsgObject& owner) : m_owner(owner) {}
        DelayRunner(const DelayRunner&) = delete;
        DelayRunner& operator=(const DelayRunner&) = delete;

        // Empty fn: fatal "fn"; delayMs below 1: fatal "delayMs > 0"; the interval rules of
        // MsgTimerT apply (the item is then not added).
        void Add(const boost::function<void ()>& fn, int delayMs, bool repeat);
        // Fatal "i != m_list.end()" for an unknown timer.
        void RunItem(IMsgTimer* timer);

        std::size_t Size() const { return m_list.size(); }

    private:
        MsgObject& m_owner;
        std::list<std::unique_ptr<Item>> m_list;
    };
}
