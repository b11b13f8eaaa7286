#include "BvNet/TcpSocketBase.h"

#include <string>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/AtomicInt.h"
#include "iCore/MsgObject.h"

namespace BvNet
{
    // The user-thread end of the reports: a message object owned by the socket. The generation is
    // written on the user's thread and read on the network thread when a report is stamped.
    class TcpSocketBase::MsgQueue : iCore::MsgObject
    {
    public:
        explicit MsgQueue(iCore::MsgThread& thread) : iCore::MsgObject(thread, OwnedByCreator) {}

        template<class F>
        void PutMsg(const F& fn)
        {
            const int generation = m_generation.AtomicLoad();
            PutFunctor([this, generation, fn]() {
                if (generation == m_generation.AtomicLoad())
                    fn();
            });
        }

        void NextGeneration() { m_generation.AtomicStore(m_generation.AtomicLoad() + 1); }

    private:
        Utils::AtomicInt m_generation;
    };

    TcpSocketBase::TcpSocketBase(iCore::MsgThread& thread, ConnectionState initial)
        : m_state(initial), m_queue(new MsgQueue(thread))
    {
    }

    TcpSocketBase::~TcpSocketBase() = default;

    void TcpSocketBase::ConnectToHost(const HostAddr& addr)
    {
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
        m_queue->NextGeneration();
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
        ESS_ASSERT(m_pObserver != 0);
        return *m_pObserver;
    }

    // ---- reports from the engine (network thread) ----

    void TcpSocketBase::Connected(SocketId id)
    {
        m_queue->PutMsg([this, id]() { OnConnected(id); });
    }

    void TcpSocketBase::AllDataSent(SocketId id)
    {
        m_queue->PutMsg([this, id]() { OnAllDataSent(id); });
    }

    void TcpSocketBase::ReceiveData(boost::shared_ptr<SocketData> data)
    {
        m_queue->PutMsg([this, data]() { OnReceiveData(data); });
    }

    void TcpSocketBase::Error(boost::shared_ptr<SocketError> error)
    {
        m_queue->PutMsg([this, error]() { OnError(error); });
    }

    // ---- delivered on the user's thread ----

    void TcpSocketBase::OnConnected(SocketId id)
    {
        AssertState(stGoesConn);
        ChangeState(stConn);
        User().Connected(id);
    }

    void TcpSocketBase::OnAllDataSent(SocketId id)
    {
        if (m_state != stConn)
            return;
        User().AllDataSent(id);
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
        Disconnect();
        User().Error(error);
    }
}
