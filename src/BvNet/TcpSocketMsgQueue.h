#pragma once
// TcpSocketBase::MsgQueue: carries a TCP socket's reports from the network thread to the socket's
// message thread. A message object owned by the socket.
//
// Reports are stamped with the generation on the network thread and kept in arrival order; on the
// user's thread those of an older generation are dropped. One message to the user's thread
// drains what has gathered: the network thread posts it from a flush of its own that waits, one
// loop turn at a time, while a burst of reports goes on (up to c_maxBatch reports; a burst may
// pause for c_quietTurns turns, a lone report is sent after one quiet turn). So a stream of
// chunks wakes the user's thread once per batch rather than once per chunk: a wake-up costs the
// network thread far more than a few turns of its loop.
// An AllDataSent made on the user's thread itself (a send written at once) is queued there as a
// message of its own, stamped the same way; it may pass reports still on their way from the
// network thread, none of which it depends on, and the engine decides when it runs whether it
// still holds.
// While the owner holds received data (TcpSocketBase::HoldReceive) a drain stops at the next
// chunk and keeps it and every report behind it, in order, for the drain after the release; their
// bytes are not taken, so the flow control pauses reading once they fill the receive window.
// The generation is written on the user's thread and read on the network thread (atomic); the
// pending reports are shared under a mutex with the flushes, which may outlive the queue.

#include <cstddef>
#include <deque>
#include <mutex>

#include <boost/shared_ptr.hpp>

#include "BvNet/SocketTypes.h"
#include "BvNet/TcpSocketBase.h"
#include "Utils/AtomicInt.h"
#include "iCore/MsgObject.h"

namespace BvNet
{
    class TcpSocketBase::MsgQueue : iCore::MsgObject
    {
    public:
        enum Kind
        {
            KConnected,
            KAllDataSent,
            KReceiveData,
            KError,
        };

        MsgQueue(iCore::MsgThread& thread, TcpSocketBase& owner);
        ~MsgQueue() override;

        // Network thread; AllDataSent also on the user's thread (queued there directly).
        void PutMsg(Kind kind, SocketId id, const boost::shared_ptr<SocketData>& data,
                    const boost::shared_ptr<SocketError>& error);

        // User's thread: drops every report stamped so far.
        void NextGeneration() { m_generation.AtomicStore(m_generation.AtomicLoad() + 1); }
        // User's thread: the reports kept while the owner held received data go on, from a posted
        // message.
        void DeliverHeld();

    private:
        static constexpr std::size_t c_maxBatch = 64;
        static constexpr int c_quietTurns = 2;

        struct Report
        {
            int generation;
            Kind kind;
            SocketId id;
            boost::shared_ptr<SocketData> data;
            boost::shared_ptr<SocketError> error;
        };

        struct Shared
        {
            std::mutex mutex;
            std::deque<Report> pending;
            MsgQueue* queue = nullptr;              // null once the queue is gone
            bool flushScheduled = false;            // a flush waits on the network thread
            bool drainPosted = false;               // a drain message waits on the user's thread
            std::size_t seen = 0;                   // reports pending when the flush last looked
            int quietTurns = 0;                     // turns in a row that brought no report
        };

        static void ScheduleFlush(const boost::shared_ptr<Shared>& shared);
        static void Flush(const boost::shared_ptr<Shared>& shared);
        static bool FlushDue(Shared& shared);
        void Drain();

        TcpSocketBase& m_owner;
        Utils::AtomicInt m_generation;
        // User's thread: reports not delivered because the owner holds received data, oldest
        // first (a chunk and everything behind it); a drain delivers them before newer ones.
        std::deque<Report> m_held;
        boost::shared_ptr<Shared> m_shared;
    };
}
