#pragma once
// BvNet::UdpSocket: an IPv4 UDP endpoint for a message-thread user. The socket is a message object
// on the user's thread (owned by its creator); its engine lives on the network thread.
// Construction, Bind, LocalHostInf and destruction wait for the network thread; SendData never
// waits. Events reach the user on the socket's thread, in the order the engine produced them.
//
// Until a bind succeeds nothing is received, and SendData or LocalHostInf is the fatal assertion
// "m_binded". Binding takes literal addresses only ("TryConvertUdpEndPoint(host, localEp)"); a socket
// that could not be opened (no descriptor left) never binds: Bind returns false, nothing raises.
// Each SendData is one datagram (an empty one is fatal "!data.IsEmpty()"); a destination that is
// a name is resolved again for every send and only its first address is tried. After the first
// receive error the socket receives nothing more but still sends. Data not yet sent when the
// socket is destroyed is lost; no event follows the destruction.

#include <boost/noncopyable.hpp>

#include "BvNet/HostAddr.h"
#include "BvNet/IUdpSocketToUser.h"
#include "BvNet/RunBlocked.h"
#include "BvNet/SocketTypes.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/SafeRef.h"
#include "iCore/MsgObject.h"

namespace Utils { class ByteArray; }

namespace BvNet
{
    class UdpSocket : public iCore::MsgObject, IUdpSocketToUser, SocketIdBase, boost::noncopyable
    {
    public:
        class UdpSocketImpl;
        ESS_TYPEDEF(BindError);  // "Can`t bind to port <port>"

        static constexpr std::size_t c_receiveSize = 6144;

        UdpSocket(iCore::MsgThread& thread, const Utils::SafeRef<IUdpSocketToUser>& user);
        // Binds at once; a refused bind raises BindError and no object results.
        UdpSocket(iCore::MsgThread& thread, const Utils::SafeRef<IUdpSocketToUser>& user, const HostAddr& local);
        ~UdpSocket() override;

        bool Bind(const HostAddr& local);
        void SendData(const Utils::ByteArray& data, const HostAddr& destination);
        HostAddr LocalHostInf() const;

        SocketId Id() const { return this; }

    private:
        void InitImpl();
        // Network thread: only posted on.
        void ReceiveData(boost::shared_ptr<SocketData> data) override;
        void SocketErrorOccur(boost::shared_ptr<SocketError> error) override;

        Utils::SafeRef<IUdpSocketToUser> m_user;
        BlockedCreate<UdpSocketImpl> m_impl;
        bool m_binded = false;  // the user's thread only
    };
}
