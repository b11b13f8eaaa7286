#pragma once
// FIFO of messages linked through the messages themselves: appending, taking the front and
// moving a whole queue behind another cost O(1) and allocate nothing. A message is in at most one
// queue at a time. Not locked: the owner guards it.

#include <cstddef>

#include "iCore/MsgBase.h"

namespace iCore
{
    class MsgQueue
    {
    public:
        MsgQueue() = default;
        MsgQueue(const MsgQueue&) = delete;
        MsgQueue& operator=(const MsgQueue&) = delete;

        bool Empty() const { return m_head == nullptr; }
        std::size_t Size() const { return m_size; }
        MsgBase* Front() const { return m_head; }

        void PushBack(MsgBase* msg)
        {
            msg->m_next = nullptr;
            if (m_tail == nullptr)
                m_head = msg;
            else
                m_tail->m_next = msg;
            m_tail = msg;
            ++m_size;
        }

        // Null when empty.
        MsgBase* PopFront()
        {
            MsgBase* msg = m_head;
            if (msg == nullptr)
                return nullptr;
            m_head = msg->m_next;
            if (m_head == nullptr)
                m_tail = nullptr;
            msg->m_next = nullptr;
            --m_size;
            return msg;
        }

        // Moves every message of other, in order, behind this queue's messages.
        void SpliceBack(MsgQueue& other)
        {
            if (other.m_head == nullptr)
                return;
            if (m_tail == nullptr)
                m_head = other.m_head;
            else
                m_tail->m_next = other.m_head;
            m_tail = other.m_tail;
            m_size += other.m_size;
            other.m_head = other.m_tail = nullptr;
            other.m_size = 0;
        }

        static MsgBase* Next(const MsgBase* msg) { return msg->m_next; }

    private:
        MsgBase* m_head = nullptr;
        MsgBase* m_tail = nullptr;
        std::size_t m_size = 0;
    };
}
