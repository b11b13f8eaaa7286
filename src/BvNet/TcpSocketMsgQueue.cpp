/*
 * Batches a socket's reports on the network thread and replays them in order on the user's thread.
 * PutMsg appends a report and starts a flush chain unless a flush or drain is already due; Flush
 * reposts itself until FlushDue agrees, then posts one Drain, which delivers what has gathered.
 * The shared state sits in its own reference-counted block, so a flush that outlives the queue
 * still has a mutex to lock.
 */
#include "BvNet/TcpSocketMsgQueue.h"

#include <iterator>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include "BvNet/NetThread.h"
#include "BvNet/TcpFlowControl.h"
#include "iCore/MsgThread.h"

namespace BvNet
{
    TcpSocketBase::MsgQueue::MsgQueue(iCore::MsgThread& thread, TcpSocketBase& owner)
        : iCore::MsgObject(thread, OwnedByCreator), m_owner(owner), m_shared(boost::make_shared<Shared>())
    {
        m_shared->queue = this;
    }

    // Clearing the pointer under the mutex lets a flush already posting its drain finish first;
    // any later flush finds null and ends its chain.
    TcpSocketBase::MsgQueue::~MsgQueue()
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->queue = nullptr;
    }

    void TcpSocketBase::MsgQueue::PutMsg(Kind kind, SocketId id, const boost::shared_ptr<SocketData>& data,
                                         const boost::shared_ptr<SocketError>& error)
    {
        if (kind == KAllDataSent && getMsgThread().InCurrentThreadContext())
        {
            const int generation = m_generation.AtomicLoad();
            PutFunctor([this, generation, id]() {
                // The generation is compared again at delivery, so a NextGeneration call made
                // while this message waited drops it.
                if (generation == m_generation.AtomicLoad())
                    m_owner.OnAllDataSentAtOnce(id);
            });
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->pending.push_back(Report{m_generation.AtomicLoad(), kind, id, data, error});
            if (m_shared->drainPosted || m_shared->flushScheduled)
                return;  // the queued drain or flush takes it along
            m_shared->flushScheduled = true;
            m_shared->seen = m_shared->pending.size();  // the turn that made them: nothing more yet
            m_shared->quietTurns = 0;
        }
        ScheduleFlush(m_shared);
    }

    void TcpSocketBase::MsgQueue::ScheduleFlush(const boost::shared_ptr<Shared>& shared)
    {
        boost::asio::post(NetThread::CurrentIoService(), [shared]() { Flush(shared); });
    }

    // Called with the mutex held, once per loop turn. A lone report (seen 1, size 1) gives
    // quietTurns 1 > 0 and goes at once; five reports need three quiet turns (3 > 2), and a new
    // arrival restarts the count. At 64 reports the batch goes without waiting.
    bool TcpSocketBase::MsgQueue::FlushDue(Shared& shared)
    {
        const std::size_t size = shared.pending.size();
        shared.quietTurns = size == shared.seen ? shared.quietTurns + 1 : 0;
        shared.seen = size;
        const int patience = size > 1 ? c_quietTurns : 0;
        return shared.quietTurns > patience || size >= c_maxBatch;
    }

    void TcpSocketBase::MsgQueue::Flush(const boost::shared_ptr<Shared>& shared)
    {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->queue == nullptr)
                return;
            if (FlushDue(*shared))
            {
                // Both flags change under one lock, so PutMsg never sees a gap in which it would
                // start a second chain.
                shared->flushScheduled = false;
                shared->drainPosted = true;
                // Under the lock: the queue cannot be destroyed meanwhile.
                MsgQueue* queue = shared->queue;
                queue->PutFunctor([queue]() { queue->Drain(); });
                return;
            }
        }
        ScheduleFlush(shared);
    }

    void TcpSocketBase::MsgQueue::DeliverHeld()
    {
        // Posted rather than called, so a release from inside a delivery does not re-enter Drain.
        if (!m_held.empty())
            PutFunctor([this]() { Drain(); });
    }

    void TcpSocketBase::MsgQueue::Drain()
    {
        std::deque<Report> batch;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            batch.swap(m_shared->pending);
            // Reset together with the swap: a report added from now on must start a new flush, as
            // this drain will not see it.
            m_shared->drainPosted = false;
        }
        if (!m_held.empty())
        {
            // What waited goes first.
            std::move(batch.begin(), batch.end(), std::back_inserter(m_held));
            batch.clear();
            batch.swap(m_held);
        }
        // A report may disconnect the socket, which drops the rest of the batch; dropped chunks
        // count as taken too, held ones do not. The batch's buffers are freed here, on the user's
        // thread: handing them back to the network thread cost it a wake-up per batch.
        const boost::shared_ptr<TcpFlowControl> flow = m_owner.m_flow;
        std::size_t taken = 0;
        std::size_t next = 0;
        for (; next < batch.size(); ++next)
        {
            const Report& r = batch[next];
            const bool data = r.kind == KReceiveData;
            const bool current = r.generation == m_generation.AtomicLoad();
            // With chunk A, AllDataSent and chunk B, a hold set during A still lets AllDataSent
            // through and stops at B; only A's bytes count as taken.
            if (current && data && m_owner.m_receiveHeld)
                break;
            if (data)
                taken += r.data->m_data.Size();
            if (current)
                m_owner.Deliver(r.kind, r.id, r.data, r.error);
        }
        std::move(batch.begin() + static_cast<std::ptrdiff_t>(next), batch.end(), std::back_inserter(m_held));
        if (taken != 0)
            flow->Taken(taken);
    }
}
