#include "RuvirIzedizControl/MbcTcpConn.h"

#include <algorithm>
#include <cstring>

#include "BvLogV2/Log.h"
#include "BvNet/SocketTypes.h"
#include "BvNet/TcpSocket.h"
#include "RuvirIzedizControl/MbcTcpTransp.h"
#include "iCore/MsgTimerEx.h"

namespace RuvirIzedizControl
{
    MbcTcpConn::MbcTcpConn(const boost::shared_ptr<BvLogV2::Log>& log, const boost::shared_ptr<BvNet::TcpSocket>& socket,
                           IMbcTranspEvents& events, bool accepted)
        : m_log(log), m_socket(socket), m_events(events),
          m_heldBytesTimer(std::make_unique<iCore::MsgTimerEx>(getMsgThread()))
    {
        m_socket->SetUser(Utils::SafeRef<BvNet::ITcpSocketToUser>(this));
        m_socket->SetReportAllDataSent(false);  // nothing here waits for a drain
        if (accepted)
            SetConnected(false);
        m_log->Add(*BvLogV2::g_info, "Socket binded");
    }

    MbcTcpConn::~MbcTcpConn()
    {
        m_heldBytesTimer.reset();
        FlushNow();
        m_socket.reset();
    }

    void MbcTcpConn::Connected(BvNet::SocketId)
    {
        SetConnected(true);
    }

    // Data goes to the owner from here (the socket delivers on this thread). The close marker resets
    // the socket, which must not happen inside the socket's own delivery: it is handled from a
    // message of its own, and what arrives behind it is dropped.
    void MbcTcpConn::ReceiveData(boost::shared_ptr<BvNet::SocketData> data)
    {
        if (m_markerReceived)
        {
            m_log->Add(*BvLogV2::g_warning, "ReceiveData after disconnect");
            return;
        }
        const CloseMarkerScan::Result read = m_scan.Read(data->m_data);
        if (!read.m_data.IsEmpty())
            Deliver(read.m_data);
        if (read.m_marker)
        {
            m_markerReceived = true;
            PutMsg(this, &MbcTcpConn::OnMarker, 0);
            return;
        }
        if (m_scan.Holding())
            ArmHeldBytes();
    }

    void MbcTcpConn::Deliver(const Utils::ByteArray& data)
    {
        if (!m_state.IsConnected())
        {
            m_log->Add(*BvLogV2::g_warning, "ReceiveData after disconnect");
            return;
        }
        m_events.OnRecvData(data);
    }

    // The rest of a marker comes in the read right behind its start, which the socket delivers at
    // once unless receiving is held: held bytes that waited that long while receiving went on are
    // data.
    void MbcTcpConn::ArmHeldBytes()
    {
        if (m_receiveHeld)
            return;
        m_heldBytesTimer->Start([this]() { OnHeldBytes(); }, c_heldBytesMs, false);
    }

    void MbcTcpConn::OnHeldBytes()
    {
        if (m_receiveHeld || m_markerReceived || !m_scan.Holding())
            return;
        Deliver(m_scan.TakeHeld());
    }

    void MbcTcpConn::Error(boost::shared_ptr<BvNet::SocketError> error)
    {
        if (m_scan.Holding() && !m_markerReceived)
            Deliver(m_scan.TakeHeld());  // what came before the error, in order
        const std::wstring text = L"sock error: " + error->m_text;
        m_log->Add(*BvLogV2::g_info, L"sock error: {}", error->m_text);
        m_state = MbcTranspState(TranspState::FatalError, text);
        m_events.OnStateChanged();  // already inside a message of the socket
    }

    void MbcTcpConn::SendData(const Utils::ByteArray& data)
    {
        if (!m_state.IsConnected())
        {
            m_log->Add(*BvLogV2::g_warning, "send data ignored due to state!");
            return;
        }
        if (data.IsEmpty())
            return;
        m_waiting.push_back(data);
        m_waitingBytes += data.Size();
        if (m_waitingBytes > c_gatherLimit)
        {
            FlushNow();
            return;
        }
        if (m_flushPosted)
            return;
        m_flushPosted = true;
        PutMsg(this, &MbcTcpConn::Flush, 0);
    }

    void MbcTcpConn::Flush(int)
    {
        m_flushPosted = false;
        FlushNow();
    }

    void MbcTcpConn::FlushNow()
    {
        if (m_waiting.empty())
            return;
        if (!m_socket || !m_socket->IsConnected())
        {
            m_waiting.clear();  // gone with the connection, as unwritten bytes of a failed socket are
            m_waitingBytes = 0;
            return;
        }
        if (m_waiting.size() == 1)
        {
            m_socket->SendData(m_waiting.front());
        }
        else
        {
            // Room for later runs only in a buffer this transport keeps: while the socket still
            // holds the last one (its peer reads slowly), each write gets just its own size, so
            // what waits in the socket costs no more memory than its bytes.
            if (!m_joined.IsReusableFor(m_waitingBytes))
                m_joined = Utils::ByteArray(m_waitingBytes, 0,
                                            m_joined.IsShared() ? m_waitingBytes
                                                                : std::max<std::size_t>(m_waitingBytes, 64 * 1024));
            else
                m_joined.Resize(m_waitingBytes);
            Platform::byte* at = m_joined.GetDataForWrite();
            for (const Utils::ByteArray& a : m_waiting)
            {
                std::memcpy(at, a.GetData(), a.Size());
                at += a.Size();
            }
            m_socket->SendData(m_joined);
        }
        m_waiting.clear();
        m_waitingBytes = 0;
    }

    void MbcTcpConn::Disconnect(bool restart)
    {
        if (!m_socket)
            return;
        if (restart)
            m_log->Add(*BvLogV2::g_warning, "Restart isn`t supported");
        if (m_socket->IsConnected())
        {
            // The state stays Connected: the peer answers by closing or with the marker.
            FlushNow();
            m_log->Add(*BvLogV2::g_info, "Send TcpTranspCmd disconnect {}", c_TcpTranspCmdDisc.Size() == 0);
            m_socket->SendData(c_TcpTranspCmdDisc);
            return;
        }
        m_socket.reset();
        m_state = MbcTranspState(TranspState::Disconnected, L"Disconnected by user");
    }

    void MbcTcpConn::HoldReceive(bool hold)
    {
        m_receiveHeld = hold;
        if (hold)
            m_heldBytesTimer->Stop();
        else if (m_scan.Holding())
            ArmHeldBytes();
        if (m_socket)
            m_socket->HoldReceive(hold);
    }

    void MbcTcpConn::SetConnected(bool client)
    {
        if (client)
            m_log->Add(*BvLogV2::g_info, "connected");
        m_state = MbcTranspState(TranspState::Connected, std::wstring());
        PutMsg(this, &MbcTcpConn::NotifyStateChanged, 0);
    }

    void MbcTcpConn::NotifyStateChanged(int)
    {
        m_events.OnStateChanged();
    }

    void MbcTcpConn::OnMarker(int)
    {
        FlushNow();
        m_log->Add(*BvLogV2::g_info, "On TcpTranspCmd disconnect. Reset socket..");
        m_state = MbcTranspState(TranspState::Disconnected, L"Disconnected by TcpTranspCmd from remote side");
        m_socket.reset();
        m_events.OnStateChanged();
    }
}
