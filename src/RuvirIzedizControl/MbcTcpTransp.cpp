#include "RuvirIzedizControl/MbcTcpTransp.h"

#include <cstring>

#include <boost/asio/ip/address.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "BvLogV2/Log.h"
#include "BvNet/HostAddr.h"
#include "BvNet/ITcpServerToUser.h"
#include "BvNet/ITcpSocketToUser.h"
#include "BvNet/SocketTypes.h"
#include "BvNet/TcpSocket.h"
#include "BvNet/TcpSocketServer.h"
#include "ESS/ErrorsSubsystem.h"
#include "iCore/CurrentMsgThread.h"
#include "iCore/MsgObject.h"

namespace RuvirIzedizControl
{
    const Utils::ByteArray c_TcpTranspCmdDisc(std::string("TcpTranspCmd Disc"));

    bool IsLoopbackPeer(const BvNet::HostAddr& peer)
    {
        boost::system::error_code ec;
        boost::asio::ip::address a = boost::asio::ip::make_address(peer.Host(), ec);
        if (ec)
            return false;
        if (a.is_v6() && a.to_v6().is_v4_mapped())
            a = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
        return a.is_loopback();
    }

    namespace
    {
        using LogPtr = boost::shared_ptr<BvLogV2::Log>;

        bool SameBytes(const Utils::ByteArray& a, const Utils::ByteArray& b)
        {
            if (a.Size() != b.Size())
                return false;
            return a.Size() == 0 || std::memcmp(a.GetData(), b.GetData(), a.Size()) == 0;
        }

        // One TCP connection as a media-bridge transport: the client's, or one the server accepted.
        class TranspTcp : public iCore::MsgObject, public IMbcTransp, public BvNet::ITcpSocketToUser
        {
        public:
            TranspTcp(const LogPtr& log, const boost::shared_ptr<BvNet::TcpSocket>& socket, IMbcTranspEvents& events,
                      bool accepted)
                : m_log(log), m_socket(socket), m_events(events)
            {
                m_socket->SetUser(Utils::SafeRef<BvNet::ITcpSocketToUser>(this));
                if (accepted)
                    SetConnected(false);
                m_log->Add(*BvLogV2::g_info, "Socket binded");
            }

            ~TranspTcp() override { m_socket.reset(); }  // closes the connection, no marker, no event

            // ITcpSocketToUser
            void Connected(BvNet::SocketId) override { SetConnected(true); }
            void AllDataSent(BvNet::SocketId) override {}
            // Data goes to the owner from here (the socket delivers on this thread). The close
            // marker resets the socket, which must not happen inside the socket's own delivery:
            // it is handled from a message of its own, and what arrives behind it is dropped.
            void ReceiveData(boost::shared_ptr<BvNet::SocketData> data) override
            {
                if (SameBytes(data->m_data, c_TcpTranspCmdDisc))
                {
                    m_markerReceived = true;
                    PutMsg(this, &TranspTcp::OnMarker, 0);
                    return;
                }
                if (m_markerReceived || !m_state.IsConnected())
                {
                    m_log->Add(*BvLogV2::g_warning, "ReceiveData after disconnect");
                    return;
                }
                m_events.OnRecvData(data->m_data);
            }
            void Error(boost::shared_ptr<BvNet::SocketError> error) override
            {
                const std::wstring text = L"sock error: " + error->m_text;
                m_log->Add(*BvLogV2::g_info, L"sock error: {}", error->m_text);
                m_state = MbcTranspState(TranspState::FatalError, text);
                m_events.OnStateChanged();  // already inside a message of the socket
            }

            // IMbcTransp
            void SendData(const Utils::ByteArray& data) override
            {
                if (!m_state.IsConnected())
                {
                    m_log->Add(*BvLogV2::g_warning, "send data ignored due to state!");
                    return;
                }
                m_socket->SendData(data);
            }

            MbcTranspState GetState() const override { return m_state; }

            void Disconnect(bool restart) override
            {
                if (!m_socket)
                    return;
                if (restart)
                    m_log->Add(*BvLogV2::g_warning, "Restart isn`t supported");
                if (m_socket->IsConnected())
                {
                    // The state stays Connected: the peer answers by closing or with the marker.
                    m_log->Add(*BvLogV2::g_info, "Send TcpTranspCmd disconnect {}", c_TcpTranspCmdDisc.Size() == 0);
                    m_socket->SendData(c_TcpTranspCmdDisc);
                    return;
                }
                m_socket.reset();
                m_state = MbcTranspState(TranspState::Disconnected, L"Disconnected by user");
            }

        private:
            void SetConnected(bool client)
            {
                if (client)
                    m_log->Add(*BvLogV2::g_info, "connected");
                m_state = MbcTranspState(TranspState::Connected, std::wstring());
                PutMsg(this, &TranspTcp::NotifyStateChanged, 0);
            }

            void NotifyStateChanged(int) { m_events.OnStateChanged(); }

            void OnMarker(int)
            {
                m_log->Add(*BvLogV2::g_info, "On TcpTranspCmd disconnect. Reset socket..");
                m_state = MbcTranspState(TranspState::Disconnected, L"Disconnected by TcpTranspCmd from remote side");
                m_socket.reset();
                m_events.OnStateChanged();
            }

            LogPtr m_log;
            boost::shared_ptr<BvNet::TcpSocket> m_socket;
            IMbcTranspEvents& m_events;
            MbcTranspState m_state;
            bool m_markerReceived = false;  // its handling is posted; later chunks are dropped
        };

        // The listening transport: one accepted connection at a time, reported as its own state.
        class TranspServer : public iCore::MsgObject,
                             public IMbcTransp,
                             public BvNet::ITcpServerToUser,
                             public IMbcTranspEvents
        {
        public:
            TranspServer(BvLogV2::Log& log, IMbcTranspEvents& owner)
                : m_log(boost::make_shared<BvLogV2::Log>(log, "MbcSrvTcpTransp")), m_owner(owner),
                  m_server(getMsgThread(), Utils::SafeRef<BvNet::ITcpServerToUser>(this))
            {
            }

            ~TranspServer() override { m_sock.reset(); }

            // Raises what the listening socket raises; a failed bind becomes FatalError.
            void Listen(int port, BvNet::HostAddr* address)
            {
                if (!m_server.Listen(BvNet::HostAddr(BvNet::HostAddr::LoopbackV4, port)))
                {
                    SetError(L"Can't listen");
                    return;
                }
                if (address != nullptr)
                    *address = m_server.Address();
            }

            // IMbcTransp
            void SendData(const Utils::ByteArray& data) override
            {
                if (!m_sock)
                {
                    m_log->Add(*BvLogV2::g_warning, "send data is ignored because socket is null");
                    return;
                }
                m_sock->SendData(data);
            }

            MbcTranspState GetState() const override { return m_sock ? m_sock->GetState() : m_state; }

            void Disconnect(bool restart) override
            {
                if (m_sock)
                    m_sock->Disconnect(restart);
            }

            // ITcpServerToUser
            void NewConnection(boost::shared_ptr<BvNet::TcpSocket> socket) override
            {
                const BvNet::HostAddr peer = socket->PeerHostInf();
                if (!IsLoopbackPeer(peer))
                {
                    m_log->Add(*BvLogV2::g_warning, "connection from {}:{} is refused: not a loopback address", peer.Host(),
                               peer.Port());
                    return;  // dropping the socket closes it
                }
                if (m_sock)
                {
                    m_log->Add(*BvLogV2::g_info, "new connection is ignored, already have connected socket");
                    return;
                }
                m_log->Add(*BvLogV2::g_info, "incoming connected!");
                m_sock = std::make_unique<TranspTcp>(m_log, socket, *this, true);
            }

            void ServerError(BvNet::TcpError error) override { SetError(L"server error " + error.m_text); }

            // IMbcTranspEvents, from the connection
            void OnStateChanged() override
            {
                if (!m_sock)
                    ESS_HALT("m_sock");
                const TranspTcp* which = m_sock.get();
                const bool ended = !m_sock->GetState().IsConnected();
                PutFunctor([this, which, ended]() { OnConnectionChanged(which, ended); });
            }

            void OnRecvData(const Utils::ByteArray& data) override { m_owner.OnRecvData(data); }

        private:
            void SetError(const std::wstring& text)
            {
                if (m_state.m_state == TranspState::FatalError)
                    return;
                m_log->Add(*BvLogV2::g_info, L"Fatal error: {}", text);
                m_state = MbcTranspState(TranspState::FatalError, text);
                PutFunctor([this]() { m_owner.OnStateChanged(); });
            }

            void OnConnectionChanged(const TranspTcp* which, bool ended)
            {
                // Only the connection that reported goes: an earlier report of an ended
                // connection must not take a newer one with it.
                if (ended && m_sock.get() == which)
                {
                    m_sock.reset();
                    if (m_state.m_state != TranspState::FatalError)
                        m_state = MbcTranspState();
                }
                m_owner.OnStateChanged();
            }

            LogPtr m_log;
            IMbcTranspEvents& m_owner;
            BvNet::TcpSocketServer m_server;
            std::unique_ptr<TranspTcp> m_sock;
            MbcTranspState m_state;
        };
    }

    std::unique_ptr<IMbcTransp> CreateTcpServerTransp(BvLogV2::Log& log, int port, IMbcTranspEvents& events,
                                                      BvNet::HostAddr* address)
    {
        auto server = std::make_unique<TranspServer>(log, events);
        server->Listen(port, address);
        return server;
    }

    std::unique_ptr<IMbcTransp> CreateTcpClientTransp(BvLogV2::Log& log, const BvNet::HostAddr& address,
                                                      IMbcTranspEvents& events)
    {
        const LogPtr node = boost::make_shared<BvLogV2::Log>(log, "MbcTcpTransp");
        auto socket = boost::make_shared<BvNet::TcpSocket>(iCore::CurrentMsgThread(), Utils::SafeRef<BvNet::ITcpSocketToUser>());
        socket->ConnectToHost(address);
        auto transport = std::make_unique<TranspTcp>(node, socket, events, false);
        node->Add(*BvLogV2::g_info, "Socket created");
        return transport;
    }
}
