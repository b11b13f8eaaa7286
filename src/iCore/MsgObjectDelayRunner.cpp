/*
 * Keeps each delayed function in a list from Add until its last run. The timer's event finds its
 * item there by address.
 */
#include "iCore/MsgObjectDelayRunner.h"

#include <algorithm>

#include "ESS/ErrorsSubsystem.h"

void iCore::MsgObject::DelayRunner::Add(const boost::function<void ()>& fn, int delayMs, bool repeat)
{
    ESS_ASSERT(fn);
    ESS_ASSERT(delayMs > 0);
    auto item = std::make_unique<Item>(this, fn, repeat);
    // Started before it is listed: if Start throws, the item is simply freed. An early firing only
    // queues an event, which this thread runs after Add returns.
    item->Start(static_cast<Platform::dword>(delayMs), repeat);
    m_list.push_back(std::move(item));
}

void iCore::MsgObject::DelayRunner::RunItem(MsgTimerT<int>* timer)
{
    auto i = std::find_if(m_list.begin(), m_list.end(),
                          [timer](const std::unique_ptr<Item>& item) { return item.get() == timer; });
    ESS_ASSERT(i != m_list.end());

    // Erasing waits for scope exit because m_fn lives inside the item. List iterators stay valid
    // if the function adds further runs.
    struct EraseUnlessRepeating
    {
        std::list<std::unique_ptr<Item>>& list;
        std::list<std::unique_ptr<Item>>::iterator i;
        ~EraseUnlessRepeating()
        {
            if (!(*i)->m_repeat)
                list.erase(i);
        }
    } guard{m_list, i};

    (*i)->m_fn();
}
