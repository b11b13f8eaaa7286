#pragma once
// MsgQueue: FIFO of messages linked through the messages themselves: appending, taking the front
// and moving a whole queue behind another cost O(1) and allocate nothing. A message is in at most
// one queue at a time. Not locked: the owner guards it.
// MsgInbox: the messages posted to a thread from other threads, without a lock: any thread
// pushes (one compare-exchange), the owning thread takes everything at once, oldest first. It
// starts closed; closing takes what is left and refuses every later push.

#include <atomic>
#include <cstddef>
#include <cstdint>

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

    class MsgInbox
    {
    public:
        MsgInbox() = default;
        MsgInbox(const MsgInbox&) = delete;
        MsgInbox& operator=(const MsgInbox&) = delete;

        // Any thread. False when closed: the message stays with the caller.
        bool Push(MsgBase* msg)
        {
            MsgBase* head = m_head.load(std::memory_order_relaxed);
            do
            {
                if (head == Closed())
                    return false;
                msg->m_next = head;
            } while (!m_head.compare_exchange_weak(head, msg, std::memory_order_seq_cst, std::memory_order_relaxed));
            m_count.fetch_add(1, std::memory_order_relaxed);
            return true;
        }

        // Any thread; sequentially consistent, so a poster and a loop about to sleep see each other.
        bool HasMessages() const
        {
            MsgBase* head = m_head.load(std::memory_order_seq_cst);
            return head != nullptr && head != Closed();
        }
        // A push counts itself once it is in, so the size never runs ahead of the pushes; and it
        // is 0 only while nothing waits.
        std::size_t Size() const
        {
            const std::ptrdiff_t n = m_count.load(std::memory_order_relaxed);
            if (n > 0)
                return static_cast<std::size_t>(n);
            return HasMessages() ? 1 : 0;
        }

        // Owner's thread: moves what was pushed, oldest first, behind 'to'.
        void TakeAll(MsgQueue& to) { Take(to, nullptr); }
        void Open() { m_head.store(nullptr, std::memory_order_release); }
        // Owner's thread: takes what is left, like TakeAll, and closes.
        void Close(MsgQueue& to) { Take(to, Closed()); }

    private:
        static MsgBase* Closed() { return reinterpret_cast<MsgBase*>(std::uintptr_t(1)); }

        void Take(MsgQueue& to, MsgBase* leave)
        {
            MsgBase* head = m_head.load(std::memory_order_relaxed);
            do
            {
                if (head == Closed())
                    return;
                if (head == nullptr && leave == nullptr)
                    return;
            } while (!m_head.compare_exchange_weak(head, leave, std::memory_order_acquire, std::memory_order_relaxed));
            // Pushed newest first: reversed in place.
            MsgBase* oldest = nullptr;
            std::size_t n = 0;
            while (head != nullptr)
            {
                MsgBase* next = head->m_next;
                head->m_next = oldest;
                oldest = head;
                head = next;
                ++n;
            }
            m_count.fetch_sub(static_cast<std::ptrdiff_t>(n), std::memory_order_relaxed);
            while (oldest != nullptr)
            {
                MsgBase* next = oldest->m_next;
                to.PushBack(oldest);
                oldest = next;
            }
        }

        std::atomic<MsgBase*> m_head{Closed()};
        std::atomic<std::ptrdiff_t> m_count{0};
    };
}
