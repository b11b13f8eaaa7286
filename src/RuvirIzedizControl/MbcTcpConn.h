#pragma once
// RuvirIzedizControl::MbcTcpConn: the media-bridge transport over one TCP connection whose socket
// is already made (one the server transport accepted, or the client's). It becomes the socket's
// user: the socket's events reach it through its BvNet::ITcpSocketToUser side, each read chunk as
// one ReceiveData, which hands data to the owner at once; it turns AllDataSent off (it has no use
// for it). The close marker ends the connection from a message of its own (Disconnected, socket
// dropped) wherever the reads cut it: a read of the marker alone, a read that ends with it (the
// data before it goes to the owner first) or the marker split over two reads (CloseMarkerScan.h);
// the marker with more bytes behind it in one read is data. Bytes at a read's end that may begin
// the marker wait for the next read, or go as data once no read came for c_heldBytesMs while
// receiving is not held. Chunks that arrive behind the marker are dropped with a warning. Lives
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
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "BvNet/ITcpSocketToUser.h"
#include "RuvirIzedizControl/CloseMarkerScan.h"
#include "RuvirIzedizControl/MbcTransport.h"
#include "Utils/ByteArray.h"
#include "iCore/MsgObject.h"

namespace BvLogV2 { class Log; }
namespace BvNet { class TcpSocket; }
namespace iCore { class MsgTimerEx; }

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
        static constexpr int c_heldBytesMs = 2;

    private:
        void Flush(int);
        void FlushNow();
        void SetConnected(bool client);
        void NotifyStateChanged(int);
        void OnMarker(int);
        void Deliver(const Utils::ByteArray& data);
        void ArmHeldBytes();
        void OnHeldBytes();

        boost::shared_ptr<BvLogV2::Log> m_log;
        boost::shared_ptr<BvNet::TcpSocket> m_socket;
        IMbcTranspEvents& m_events;
        MbcTranspState m_state;
        bool m_markerReceived = false;  // its handling is posted; later chunks are dropped
        std::vector<Utils::ByteArray> m_waiting;  // sent, not yet written, in order
        std::size_t m_waitingBytes = 0;
        bool m_flushPosted = false;
        Utils::ByteArray m_joined;  // kept for the next write of several arrays while no one holds it
        CloseMarkerScan m_scan;
        bool m_receiveHeld = false;
        std::unique_ptr<iCore::MsgTimerEx> m_heldBytesTimer;  // first to go: it calls this transport
    };
}
