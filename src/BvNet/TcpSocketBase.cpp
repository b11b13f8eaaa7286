/*
 * Checks the connection state for each user operation and passes it to the engine through GetImpl.
 * In the other direction, the engine's reports are only put into m_queue, and Deliver later hands
 * them to the On... handlers on the user's thread. Those handlers and the user's calls are what
 * change m_state, so it needs no lock. Replacing the engine and advancing the queue's generation
 * go together in Disconnect.
 */
#include "BvNet/TcpSocketBase.h"

#include <string>

#include <boost/make_shared.hpp>

#include "BvNet/TcpFlowControl.h"
#include "BvNet/TcpSocketMsgQueue.h"
#include "ESS/ErrorsSubsystem.h"

namespace BvNet
{
    TcpSocketBase::TcpSocketBase(iCore::MsgThread& thread, ConnectionState initial)
        : m_state(initial), m_flow(boost::make_shared<TcpFlowControl>()), m_queue(new MsgQueue(thread, *this))
    {
    }

    void TcpSocketBase::SetSendLimit(std::size_t bytes)
    {
        m_flow->SetSendLimit(bytes);
    }

    void TcpSocketBase::SetReportAllDataSent(bool report)
    {
        m_flow->SetReportDrains(report);
    }

    // Defined here because scoped_ptr needs the complete MsgQueue to delete it, and the header
    // only declares that class.
    TcpSocketBase::~TcpSocketBase() = default;

    void TcpSocketBase::ConnectToHost(const HostAddr& addr)
    {
        // An attempt still under way is abandoned for the new address; calling this in stConn is
        // fatal at the assert below.
        if (m_state == stGoesConn)
            Disconnect();
        AssertState(stDisc);
        ChangeState(stGoesConn);
        GetImpl().ConnectToHost(addr);
    }

    void TcpSocketBase::SendData(const Utils::ByteArray& data)
    {
        AssertState(stConn);
        GetImpl().SendData(data);
    }

    HostAddr TcpSocketBase::LocalHostInf() const
    {
        AssertState(stConn);
        return GetImpl().LocalHostInf();
    }

    HostAddr TcpSocketBase::PeerHostInf() const
    {
        AssertState(stConn);
        return GetImpl().PeerHostInf();
    }

    void TcpSocketBase::Disconnect()
    {
        if (m_state == stDisc)
            return;
        ChangeState(stDisc);
        ResetImpl();
        // After the old engine is gone: everything it reported carries the old generation.
        m_queue->NextGeneration();
    }

    void TcpSocketBase::CleanQueue()
    {
        // The engine stays, so what it reports from now on carries the new generation and is
        // delivered.
        m_queue->NextGeneration();
    }

    void TcpSocketBase::HoldReceive(bool hold)
    {
        // A repeated call changes nothing, so a second release does not ask for another delivery.
        if (hold == m_receiveHeld)
            return;
        m_receiveHeld = hold;
        if (!hold)
            m_queue->DeliverHeld();
    }

    const char* TcpSocketBase::ResolveState(ConnectionState state)
    {
        switch (state)
        {
        case stDisc: return "stDisc";
        case stGoesConn: return "stGoesConn";
        case stConn: return "stConn";
        }
        ESS_HALT("Wrong enum");
    }

    void TcpSocketBase::AssertState(ConnectionState expected) const
    {
        if (m_state == expected)
            return;
        ESS_HALT(std::string("Wrong state. Expected ") + ResolveState(expected) + " Current " + ResolveState(m_state));
    }

    ITcpSocketToUser& TcpSocketBase::User()
    {
        // An accepted socket has no user until SetUser, so a report delivered before that ends
        // here.
        ESS_ASSERT(m_pObserver != 0);
        return *m_pObserver;
    }

    // ---- reports from the engine (network thread) ----

    void TcpSocketBase::Connected(SocketId id)
    {
        m_queue->PutMsg(MsgQueue::KConnected, id, nullptr, nullptr);
    }

    void TcpSocketBase::AllDataSent(SocketId id)
    {
        m_queue->PutMsg(MsgQueue::KAllDataSent, id, nullptr, nullptr);
    }

    void TcpSocketBase::ReceiveData(boost::shared_ptr<SocketData> data)
    {
        // No separate id is passed: the engine put it into the chunk when it made it, as it does
        // for errors.
        m_queue->PutMsg(MsgQueue::KReceiveData, nullptr, data, nullptr);
    }

    void TcpSocketBase::Error(boost::shared_ptr<SocketError> error)
    {
        m_queue->PutMsg(MsgQueue::KError, nullptr, nullptr, error);
    }

    // ---- delivered on the user's thread ----

    void TcpSocketBase::Deliver(int kind, SocketId id, const boost::shared_ptr<SocketData>& data,
                                const boost::shared_ptr<SocketError>& error)
    {
        switch (kind)
        {
        case MsgQueue::KConnected: return OnConnected(id);
        case MsgQueue::KAllDataSent: return OnAllDataSent(id);
        case MsgQueue::KReceiveData: return OnReceiveData(data);
        case MsgQueue::KError: return OnError(error);
        }
        ESS_HALT("Wrong enum");
    }

    void TcpSocketBase::OnConnected(SocketId id)
    {
        AssertState(stGoesConn);
        // Changed before the user is told, so the user may call SendData from within Connected.
        ChangeState(stConn);
        User().Connected(id);
    }

    void TcpSocketBase::OnAllDataSent(SocketId id)
    {
        // Not an assert: a drain report that arrives outside stConn, or after the user turned
        // reports off, is simply dropped.
        if (m_state != stConn || !m_flow->ReportDrains())
            return;
        User().AllDataSent(id);
    }

    void TcpSocketBase::OnAllDataSentAtOnce(SocketId id)
    {
        // Asked first in any case, because the call also clears the engine's queued mark; left
        // set, it would keep later at-once sends from queuing a report. For example, three sends
        // written at once queue one report, and if a fourth has to go through the network thread,
        // this one is dropped and the drain of the fourth is reported instead.
        if (TakeAtOnceReport())
            OnAllDataSent(id);
    }

    void TcpSocketBase::OnReceiveData(const boost::shared_ptr<SocketData>& data)
    {
        AssertState(stConn);
        User().ReceiveData(data);
    }

    void TcpSocketBase::OnError(const boost::shared_ptr<SocketError>& error)
    {
        if (m_state == stDisc)
            ESS_HALT(std::string("Wrong state. Current ") + ResolveState(m_state));
        // Disconnected first, so the user's Error handler finds stDisc and a fresh engine and may
        // call ConnectToHost right away.
        Disconnect();
        User().Error(error);
    }
}
