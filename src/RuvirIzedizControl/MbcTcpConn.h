#pragma once
// RuvirIzedizControl::MbcTcpConn: the media-bridge transport over one TCP connection whose socket
// is already made (one the server transport accepted, or the client's). It becomes the socket's
// user: the socket's events reach it through its BvNet::ITcpSocketToUser side, each read chunk as
// one ReceiveData, which hands data to the owner at once; it turns AllDataSent off (it has no use
// for it). A chunk of exactly the close marker ends the connection from a message of its own
// (Disconnected, socket dropped); chunks that arrive behind it are dropped with a warning. Lives
// on the creating message thread (the transport contract, MbcTransport.h); the caller owns it.
// Used by the TCP transports only (and their tests).
// Sending: what one run of this thread's messages sends goes to the socket in one write, from a
// message posted behind that run (a burst of media-bridge messages costs one system call and one
// wake-up of the peer, not one each); at most c_gatherLimit bytes wait, more is written at once.
// Order is kept; what waits is written before the close marker, before the socket is dropped and
// when this transport is destroyed, and is dropped with the connection when the socket fails.
// Receiving can be held (HoldReceive): the socket keeps what it read and stops reading, so the
// peer meets TCP's back-pressure; the close marker behind held data waits its turn too.

#include <cstddef>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "BvNet/ITcpSocketToUser.h"
#include "RuvirIzedizControl/MbcTransport.h"
#include "Utils/ByteArray.h"
#include "iCore/MsgObject.h"

namespace BvLogV2 { class Log; }
namespace BvNet { class TcpSocket; }

namespace RuvirIzedizControl
{
    class MbcTcpConn : public iCore::MsgObject, public IMbcTransp, public BvNet::ITcpSocketToUser
    {
    public:
        // accepted: the socket is connected already (reported Connected from a posted message);
        // otherwise Connected comes when the socket connects.
        MbcTcpConn(const boost::shared_ptr<BvLogV2::Log>& log, const boost::shared_ptr<BvNet::TcpSocket>& socket,
                   IMbcTranspEvents& events, bool accepted);
        ~MbcTcpConn() override;  // closes the connection, no marker, no event

        // ITcpSocketToUser
        void Connected(BvNet::SocketId) override;
        void AllDataSent(BvNet::SocketId) override {}
        void ReceiveData(boost::shared_ptr<BvNet::SocketData> data) override;
        void Error(boost::shared_ptr<BvNet::SocketError> error) override;

        // IMbcTransp
        void SendData(const Utils::ByteArray& data) override;
        MbcTranspState GetState() const override { return m_state; }
        void Disconnect(bool restart) override;
        void HoldReceive(bool hold) override;  // through the socket (TcpSocketBase::HoldReceive)

        static constexpr std::size_t c_gatherLimit = 256 * 1024;

    private:
        void Flush(int);
        void FlushNow();
        void SetConnected(bool client);
        void NotifyStateChanged(int);
        void OnMarker(int);

        boost::shared_ptr<BvLogV2::Log> m_log;
        boost::shared_ptr<BvNet::TcpSocket> m_socket;
        IMbcTranspEvents& m_events;
        MbcTranspState m_state;
        bool m_markerReceived = false;  // its handling is posted; later chunks are dropped
        std::vector<Utils::ByteArray> m_waiting;  // sent, not yet written, in order
        std::size_t m_waitingBytes = 0;
        bool m_flushPosted = false;
        Utils::ByteArray m_joined;  // kept for the next write of several arrays while no one holds it
    };
}
