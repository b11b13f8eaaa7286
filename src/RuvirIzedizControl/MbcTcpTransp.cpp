/*
 * Carries media-bridge bytes over loopback TCP, either as a listening transport that takes up one
 * connection after another or as a client that is a bare MbcTcpConn. The listening side stands
 * between two event interfaces: it hears its MbcTcpConn as that object's owner and presents itself
 * to its own owner as a single transport. An accepted socket passes the address, occupancy and
 * process checks before an MbcTcpConn is built around it. Received data then goes straight up,
 * while state changes go through a posted message, which is also where an ended connection is
 * destroyed.
 */
#include "RuvirIzedizControl/MbcTcpTransp.h"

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
#include "RuvirIzedizControl/MbcTcpConn.h"
#include "RuvirIzedizControl/ModulePeer.h"
#include "iCore/CurrentMsgThread.h"
#include "iCore/MsgObject.h"

namespace RuvirIzedizControl
{
    // A const at namespace scope is private to its source file by default; the extern declaration
    // in the header is what lets other files link to this one.
    const Utils::ByteArray c_TcpTranspCmdDisc(std::string("TcpTranspCmd Disc"));

    bool IsLoopbackPeer(const BvNet::HostAddr& peer)
    {
        // With an error_code make_address does not throw, so a host text that does not parse
        // simply counts as not loopback.
        boost::system::error_code ec;
        boost::asio::ip::address a = boost::asio::ip::make_address(peer.Host(), ec);
        if (ec)
            return false;
        if (a.is_v6() && a.to_v6().is_v4_mapped())
            a = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
        return a.is_loopback();
    }

    NewPeerAction ActionForNewPeer(const BvNet::HostAddr& peer, bool haveConnection)
    {
        if (!IsLoopbackPeer(peer))
            return NewPeerAction::Refuse;
        return haveConnection ? NewPeerAction::Ignore : NewPeerAction::Serve;
    }

    namespace
    {
        using LogPtr = boost::shared_ptr<BvLogV2::Log>;

        // The listening transport: one accepted connection at a time, reported as its own state.
        class TranspServer : public iCore::MsgObject,
                             public IMbcTransp,
                             public BvNet::ITcpServerToUser,
                             public IMbcTranspEvents
        {
        public:
            TranspServer(BvLogV2::Log& log, IMbcTranspEvents& owner, std::shared_ptr<const ModulePeer> modulePeer)
                : m_log(boost::make_shared<BvLogV2::Log>(log, "MbcSrvTcpTransp")), m_owner(owner),
                  m_server(getMsgThread(), Utils::SafeRef<BvNet::ITcpServerToUser>(this)),
                  m_modulePeer(std::move(modulePeer))
            {
            }

            // The connection holds a reference to this object as its events, so it is dropped
            // while this object is still whole.
            ~TranspServer() override { m_sock.reset(); }

            // A server that cannot listen (no descriptor left, the port taken) becomes FatalError
            // with the system's reason; nothing raises.
            void Listen(int port, BvNet::HostAddr* address)
            {
                BvNet::TcpError error;
                if (!m_server.Listen(BvNet::HostAddr(BvNet::HostAddr::LoopbackV4, port), &error))
                {
                    SetError(L"Can't listen: " + error.m_text);
                    return;
                }
                // For port 0 the real number is known only after the bind, so it is read back;
                // IsModule needs it to identify our end of a connection.
                const BvNet::HostAddr bound = m_server.Address();
                m_port = bound.IsEmpty() ? 0 : bound.Port();
                if (address == nullptr)
                    return;
                *address = bound;
                if (address->IsEmpty())
                    SetError(L"Can't listen: the bound address cannot be read");
            }

            // IMbcTransp
            void SendData(const Utils::ByteArray& data) override
            {
                // Null before the first peer is served and again between two connections.
                if (!m_sock)
                {
                    m_log->Add(*BvLogV2::g_warning, "send data is ignored because socket is null");
                    return;
                }
                m_sock->SendData(data);
            }

            // A live connection's state hides m_state, so a server error raised meanwhile shows
            // here only once that connection is gone.
            MbcTranspState GetState() const override { return m_sock ? m_sock->GetState() : m_state; }

            // Ends the served connection only: the server keeps listening, and m_sock stays set
            // until the connection reports its end.
            void Disconnect(bool restart) override
            {
                if (m_sock)
                    m_sock->Disconnect(restart);
            }

            // Applies to the connection served now and to the next one.
            void HoldReceive(bool hold) override
            {
                // Remembered even without a connection, so that NewConnection can pass it on.
                m_receiveHeld = hold;
                if (m_sock)
                    m_sock->HoldReceive(hold);
            }

            // ITcpServerToUser
            void NewConnection(boost::shared_ptr<BvNet::TcpSocket> socket) override
            {
                const BvNet::HostAddr peer = socket->PeerHostInf();
                // m_sock stays set until OnConnectionChanged has run, so a peer arriving between a
                // connection's end and that message still counts as a further one.
                switch (ActionForNewPeer(peer, m_sock != nullptr))
                {
                case NewPeerAction::Refuse:
                    m_log->Add(*BvLogV2::g_warning, "connection from {}:{} is refused: not a loopback address", peer.Host(),
                               peer.Port());
                    return;  // dropping the socket closes it
                case NewPeerAction::Ignore:
                    // The socket is closed either way; the check only decides whether the log
                    // warns about a stranger or notes a second connection of the module.
                    if (!IsModule(peer))
                        return;
                    m_log->Add(*BvLogV2::g_info, "new connection is ignored, already have connected socket");
                    return;
                case NewPeerAction::Serve:
                    if (!IsModule(peer))
                        return;
                    break;
                }
                m_log->Add(*BvLogV2::g_info, "incoming connected!");
                // Passing true has Connected reported from a posted message, by which time m_sock
                // is assigned; OnStateChanged halts on a null m_sock.
                m_sock = std::make_unique<MbcTcpConn>(m_log, socket, *this, true);
                if (m_receiveHeld)
                    m_sock->HoldReceive(true);
            }

            void ServerError(BvNet::TcpError error) override { SetError(L"server error " + error.m_text); }

            // Leaves m_state alone: losing one peer does not end the listening.
            void ConnectionDropped(BvNet::TcpError error) override
            {
                m_log->Add(*BvLogV2::g_warning, L"an accepted connection is dropped: its peer cannot be read: {}",
                           error.m_text);
            }

            // IMbcTranspEvents, from the connection
            void OnStateChanged() override
            {
                if (!m_sock)
                    ESS_HALT("m_sock");
                // This runs inside a call from the connection, so destroying it here would pull
                // the object from under its own code. The pointer is kept only for comparison and
                // is not dereferenced later.
                const MbcTcpConn* which = m_sock.get();
                const bool ended = !m_sock->GetState().IsConnected();
                PutFunctor([this, which, ended]() { OnConnectionChanged(which, ended); });
            }

            // Not posted, so a chunk can reach the owner ahead of a state report that is still
            // queued.
            void OnRecvData(const Utils::ByteArray& data) override { m_owner.OnRecvData(data); }

        private:
            // Whether the peer is the media module (always, without a module to check against);
            // any other peer is named in a warning, and dropping its socket closes it.
            bool IsModule(const BvNet::HostAddr& peer) const
            {
                if (!m_modulePeer)
                    return true;
                const ModulePeer::Verdict verdict =
                    m_modulePeer->Check(static_cast<std::uint16_t>(m_port), static_cast<std::uint16_t>(peer.Port()));
                // A filled 'unreadable' means the lookup itself failed, hence an error instead of
                // a warning; the peer is turned away in both cases.
                if (!verdict.module && !verdict.unreadable.empty())
                    m_log->Add(*BvLogV2::g_error,
                               "connection from {}:{} is refused: the system cannot tell whether it is the media "
                               "module ({}): {}",
                               peer.Host(), peer.Port(), verdict.who, verdict.unreadable);
                else if (!verdict.module)
                    m_log->Add(*BvLogV2::g_warning, "connection from {}:{} is refused: not the media module ({})",
                               peer.Host(), peer.Port(), verdict.who);
                return verdict.module;
            }

            void SetError(const std::wstring& text)
            {
                // The first failure stands: a later one neither replaces its text nor posts
                // another report.
                if (m_state.m_state == TranspState::FatalError)
                    return;
                m_log->Add(*BvLogV2::g_info, L"Fatal error: {}", text);
                m_state = MbcTranspState(TranspState::FatalError, text);
                // Posted because Listen runs inside the factory, where the owner does not have the
                // transport yet.
                PutFunctor([this]() { m_owner.OnStateChanged(); });
            }

            void OnConnectionChanged(const MbcTcpConn* which, bool ended)
            {
                // Only the connection that reported goes: an earlier report of an ended
                // connection must not take a newer one with it.
                if (ended && m_sock.get() == which)
                {
                    // If A reports its end twice and B is accepted between the two messages, the
                    // second finds m_sock at B, not A, and B stays.
                    m_sock.reset();
                    if (m_state.m_state != TranspState::FatalError)
                        m_state = MbcTranspState();
                }
                // Also reached for a stale report; the owner reads GetState and finds nothing new.
                m_owner.OnStateChanged();
            }

            LogPtr m_log;
            IMbcTranspEvents& m_owner;
            BvNet::TcpSocketServer m_server;
            std::unique_ptr<MbcTcpConn> m_sock;
            // Answers GetState while m_sock is null: Disconnected, or FatalError, which is not
            // reset.
            MbcTranspState m_state;
            bool m_receiveHeld = false;
            const std::shared_ptr<const ModulePeer> m_modulePeer;  // null: every loopback peer is served
            int m_port = 0;  // the port it listens on
        };
    }

    // Returns a transport even when listening failed; *address is then left unwritten.
    std::unique_ptr<IMbcTransp> CreateTcpServerTransp(BvLogV2::Log& log, int port, IMbcTranspEvents& events,
                                                      BvNet::HostAddr* address,
                                                      std::shared_ptr<const ModulePeer> modulePeer)
    {
        auto server = std::make_unique<TranspServer>(log, events, std::move(modulePeer));
        server->Listen(port, address);
        return server;
    }

    std::unique_ptr<IMbcTransp> CreateTcpClientTransp(BvLogV2::Log& log, const BvNet::HostAddr& address,
                                                      IMbcTranspEvents& events)
    {
        const LogPtr node = boost::make_shared<BvLogV2::Log>(log, "MbcTcpTransp");
        // The socket starts without a user; MbcTcpConn takes that role below.
        auto socket = boost::make_shared<BvNet::TcpSocket>(iCore::CurrentMsgThread(), Utils::SafeRef<BvNet::ITcpSocketToUser>());
        socket->ConnectToHost(address);
        auto transport = std::make_unique<MbcTcpConn>(node, socket, events, false);
        node->Add(*BvLogV2::g_info, "Socket created");
        return transport;
    }
}
