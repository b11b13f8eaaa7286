#pragma once
// BvNet::TcpSocketBase: the user-thread side of a TCP connection that does not depend on the
// engine: the connection state, the user, and the report queue that carries the engine's events
// from the network thread to the user's message thread.
//
// Every facade operation runs on the socket's message thread. Reports are stamped with the queue's
// generation when the engine posts them and delivered in order (reports that gather while the
// user's thread is busy are delivered by one message); Disconnect (and an error, which disconnects) first deletes
// the engine on the network thread, then advances the generation, so no report of an older
// connection reaches the user. States: stDisc -> ConnectToHost -> stGoesConn -> Connected -> stConn;
// an Error report or Disconnect returns to stDisc with a fresh engine. Memory in transit is
// bounded by the socket's flow control (TcpFlowControl.h): reading pauses while more than a few
// MiB of received chunks wait for this thread, and a send queue that outgrows the send limit
// (SetSendLimit, 64 MiB unless set) ends the connection with the error "Send queue limit
// exceeded". Wrong use is fatal:
// "Wrong state. Expected <s> Current <s>", "Wrong state. Current stDisc", "m_pObserver != 0".

#include <cstddef>

#include <boost/noncopyable.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "BvNet/ITcpSocket.h"
#include "BvNet/ITcpSocketToUser.h"
#include "BvNet/SocketTypes.h"
#include "iCore/iCoreFwd.h"

namespace BvNet
{
    class TcpFlowControl;

    class TcpSocketBase : public ITcpSocket, SocketIdBase, ITcpSocketToUser, boost::noncopyable
    {
    public:
        enum ConnectionState
        {
            stDisc = 0,
            stGoesConn = 1,
            stConn = 2,
        };

        void ConnectToHost(const HostAddr& addr) override;
        void SendData(const Utils::ByteArray& data) override;
        HostAddr LocalHostInf() const override;
        HostAddr PeerHostInf() const override;
        bool IsConnected() const override { return m_state == stConn; }
        SocketId Id() const override { return this; }
        void Disconnect() override;

        void SetUser(ITcpSocketToUser& user) { m_pObserver = &user; }
        // Bytes handed to SendData and not yet written beyond which the connection ends; applies
        // to the current connection and the later ones.
        void SetSendLimit(std::size_t bytes);
        // Whether the user is told AllDataSent (on by default). A user that ignores it turns it
        // off: the engine then neither reports nor posts anything when its send queue drains.
        // Reports already on their way when it is turned off are dropped.
        void SetReportAllDataSent(bool report);
        // Drops every report queued so far without changing the state.
        void CleanQueue();
        // Holds (true) or releases (false) the delivery of received data. While held, no
        // ReceiveData reaches the user, also within a delivery under way: the chunk that comes next
        // waits, with every report behind it, in order; taken by no one, the waiting chunks fill the
        // receive window and reading stops, so the peer meets TCP's own back-pressure. Releasing
        // delivers what waits from a posted message. Nothing is dropped or reordered.
        void HoldReceive(bool hold);
        bool ReceiveHeld() const { return m_receiveHeld; }

        static const char* ResolveState(ConnectionState state);

    protected:
        TcpSocketBase(iCore::MsgThread& thread, ConnectionState initial);
        ~TcpSocketBase() override;

        virtual void ResetImpl() = 0;
        virtual ITcpSocket& GetImpl() = 0;
        virtual const ITcpSocket& GetImpl() const = 0;
        // Whether the AllDataSent the engine queued on this thread, for sends it wrote at once,
        // still holds now (TcpSocketImpl::TakeAtOnceReport).
        virtual bool TakeAtOnceReport() = 0;

        void AssertState(ConnectionState expected) const;
        void ChangeState(ConnectionState state) { m_state = state; }
        ITcpSocketToUser& User();

        // The engine's side: what the engine is built with.
        ITcpSocketToUser& EngineSink() { return *this; }
        SocketId EngineId() const { return this; }
        const boost::shared_ptr<TcpFlowControl>& EngineFlow() const { return m_flow; }

    private:
        class MsgQueue;

        // Network thread (AllDataSent also on the user's thread): only posted on.
        void Connected(SocketId id) override;
        void AllDataSent(SocketId id) override;
        void ReceiveData(boost::shared_ptr<SocketData> data) override;
        void Error(boost::shared_ptr<SocketError> error) override;

        // User's thread, for the current generation only.
        void Deliver(int kind, SocketId id, const boost::shared_ptr<SocketData>& data,
                     const boost::shared_ptr<SocketError>& error);
        void OnConnected(SocketId id);
        void OnAllDataSent(SocketId id);
        void OnAllDataSentAtOnce(SocketId id);
        void OnReceiveData(const boost::shared_ptr<SocketData>& data);
        void OnError(const boost::shared_ptr<SocketError>& error);

        ConnectionState m_state;
        bool m_receiveHeld = false;
        ITcpSocketToUser* m_pObserver = nullptr;
        const boost::shared_ptr<TcpFlowControl> m_flow;
        boost::scoped_ptr<MsgQueue> m_queue;
    };
}
