/*
 * Carries pieces between two message objects in one process. A piece passes the sender's link
 * check and hook, is counted, and lands in the peer's inbox, from which a posted Drain hands it to
 * the peer's user. Link and room changes set a flag at once and post the notice, so the user hears
 * of them in a later message. The channel links its ends only after both exist and cuts both
 * before destroying either.
 */
#include "SessTranspLayer/MemoryChannel.h"

#include "ESS/ErrorsSubsystem.h"
#include "iCore/CurrentMsgThread.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

namespace SessTranspLayer
{
    MemoryChannel::End::End(iCore::MsgThread& thread, bool connected) : iCore::MsgObject(thread), m_connected(connected)
    {
    }

    void MemoryChannel::End::Send(const Utils::ByteArray& piece)
    {
        if (!m_connected)
        {
            ++m_dropped;
            return;
        }
        if (!m_hook)
        {
            Pass(piece);
            return;
        }
        // The hook may modify its argument, so it works on a separate array object, not on the
        // caller's const one.
        Utils::ByteArray out(piece);
        if (!m_hook(out))
        {
            ++m_dropped;
            return;
        }
        Pass(out);
    }

    void MemoryChannel::End::Pass(const Utils::ByteArray& piece)
    {
        if (m_peer == nullptr)
        {
            ++m_dropped;
            return;
        }
        // Counted at hand-over, with the size the hook left: a piece that the peer refuses in
        // Drain counts as sent here and as dropped there.
        ++m_sent;
        m_sentBytes += piece.Size();
        m_peer->Enqueue(piece);
    }

    void MemoryChannel::End::Inject(const Utils::ByteArray& chunk)
    {
        ESS_ASSERT(chunk.Size() > 0);
        Enqueue(chunk);
    }

    void MemoryChannel::End::LinkDown(const std::wstring& text)
    {
        // Takes effect before OnError is heard: chunks already queued are dropped if Drain runs
        // while the link is still down.
        m_connected = false;
        PutMsg(this, &End::NotifyError, text);
    }

    void MemoryChannel::End::LinkUp()
    {
        m_connected = true;
        PutMsg(this, &End::NotifyConnected, 0);
    }

    void MemoryChannel::End::Enqueue(const Utils::ByteArray& chunk)
    {
        {
            // Deferred, so that two ends on one thread skip the mutex.
            std::unique_lock<std::mutex> lock(m_inboxMutex, std::defer_lock);
            if (m_crossThread)
                lock.lock();
            m_inbox.push_back(chunk);
            // The Drain already posted takes this chunk too: of three chunks queued before it
            // runs, only the first posts a message.
            if (m_drainPosted)
                return;
            m_drainPosted = true;
        }
        PutMsg(this, &End::Drain, 0);
    }

    void MemoryChannel::End::Drain(int)
    {
        std::vector<Utils::ByteArray> batch;
        {
            std::unique_lock<std::mutex> lock(m_inboxMutex, std::defer_lock);
            if (m_crossThread)
                lock.lock();
            // Swapping empties the inbox in one step, so the user is called without the lock held
            // and may cause new chunks to be queued here.
            batch.swap(m_inbox);
            m_inbox.reserve(batch.size());  // the next batch is likely as large
            // Cleared under the same lock as the swap: a chunk arriving later then posts its own
            // Drain instead of waiting in the inbox with none due.
            m_drainPosted = false;
        }
        // Nothing of the end is touched after the last delivery.
        for (Utils::ByteArray& slot : batch)
        {
            // Each chunk is let go once delivered, not with the whole batch.
            const Utils::ByteArray chunk = std::move(slot);
            // Tested for each chunk, because a delivery may take the link down; the rest of the
            // batch then counts as dropped.
            if (!m_connected || m_user == nullptr || chunk.Size() == 0)
            {
                ++m_dropped;
                continue;
            }
            m_user->OnDataReceived(chunk);
        }
    }

    void MemoryChannel::End::NotifyError(std::wstring text)
    {
        if (m_user != nullptr)
            m_user->OnError(text);
    }

    void MemoryChannel::End::NotifyConnected(int)
    {
        if (m_user != nullptr)
            m_user->OnConnected();
    }

    void MemoryChannel::End::SetRoomForOwnPacket(bool room)
    {
        // Only a change from no room to room posts a notice; repeating true posts nothing.
        const bool back = room && !m_room;
        m_room = room;
        if (back)
            PutMsg(this, &End::NotifyRoom, 0);
    }

    void MemoryChannel::End::NotifyRoom(int)
    {
        // Room may have been withdrawn since the notice was posted, so it is checked again.
        if (m_user != nullptr && m_room)
            m_user->OnRoomForOwnPacket();
    }

    MemoryChannel::MemoryChannel(bool connected)
        : MemoryChannel(iCore::CurrentMsgThread(), iCore::CurrentMsgThread(), connected)
    {
    }

    MemoryChannel::MemoryChannel(iCore::MsgThread& a, iCore::MsgThread& b, bool connected)
        : m_threadA(a), m_threadB(b)
    {
        OnThread(a, [&]() { m_a = std::make_unique<End>(a, connected); });
        OnThread(b, [&]() { m_b = std::make_unique<End>(b, connected); });
        m_a->m_peer = m_b.get();
        m_b->m_peer = m_a.get();
        m_a->m_crossThread = m_b->m_crossThread = &a != &b;
    }

    MemoryChannel::~MemoryChannel()
    {
        // Nothing crosses once both ends are cut; then each end goes on its own thread.
        OnThread(m_threadA, [this]() { m_a->Cut(); });
        OnThread(m_threadB, [this]() { m_b->Cut(); });
        OnThread(m_threadA, [this]() { m_a.reset(); });
        OnThread(m_threadB, [this]() { m_b.reset(); });
    }

    void MemoryChannel::SetConnected(bool connected, const std::wstring& text)
    {
        for (End* end : {m_a.get(), m_b.get()})
        {
            // Capturing by reference works because OnThread returns only after the function has
            // run.
            OnThread(end->getMsgThread(), [&]() {
                if (connected)
                    end->LinkUp();
                else
                    end->LinkDown(text);
            });
        }
    }

    void MemoryChannel::OnThread(iCore::MsgThread& thread, const std::function<void ()>& fn)
    {
        // Runs directly on its own thread, where a blocking hand-over would wait for itself.
        if (thread.InCurrentThreadContext())
            fn();
        else
            iCore::MsgThreadFnBlocked(thread, fn);
    }
}
