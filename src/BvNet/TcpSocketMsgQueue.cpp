#include "BvNet/TcpSocketMsgQueue.h"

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

    void TcpSocketBase::MsgQueue::Drain()
    {
        std::deque<Report> batch;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            batch.swap(m_shared->pending);
            m_shared->drainPosted = false;
        }
        // A report may disconnect the socket, which drops the rest of the batch; dropped chunks
        // count as taken too. The batch's buffers are freed here, on the user's thread: handing
        // them back to the network thread cost it a wake-up per batch.
        const boost::shared_ptr<TcpFlowControl> flow = m_owner.m_flow;
        std::size_t received = 0;
        for (const Report& r : batch)
        {
            if (r.kind != KReceiveData)
                continue;
            received += r.data->m_data.Size();
        }
        for (const Report& r : batch)
        {
            if (r.generation != m_generation.AtomicLoad())
                continue;
            m_owner.Deliver(r.kind, r.id, r.data, r.error);
        }
        if (received != 0)
            flow->Taken(received);
    }
}
