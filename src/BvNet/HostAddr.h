#pragma once
// BvNet::HostAddr: the address value of the networking layer. It holds texts, never a resolved
// address: a host (a literal IPv4/IPv6 address or a name, kept unchanged), an optional resolver
// service and a port (-1: none). A value type, copied freely between threads.
//
// Shapes (IsConsistent): empty (port -1, no texts); host form (host set, no service, port
// 0..65535); service form (service set, port not -1). Every constructor with a port ends with the
// fatal assertion "IsConsistent()". A malformed text raises ESS::Exception
// "<text> is an incorrect address". Conversion to asio endpoints: BvNet/HostAddrConvert.h.

#include <string>

namespace boost { namespace asio { namespace ip { class address; } } }

namespace BvNet
{
    class HostAddr
    {
    public:
        enum SpecHost
        {
            LoopbackV4 = 0,   // "127.0.0.1"
            LoopbackV6 = 1,   // "::1"
            BroadcastV4 = 2,  // "255.255.255.255"
            AnyV4 = 3,        // "0.0.0.0"
            AnyV6 = 4,        // "::"
        };

        struct Addr
        {
            Addr() = default;
            // "host" or "service://host", split at "://" (empty pieces dropped); none or more than
            // two pieces raise ESS::Exception "<text> is an incorrect address".
            explicit Addr(const std::string& text);
            // The address's text form (fatal "!ec" when it has none).
            explicit Addr(const boost::asio::ip::address& address);

            std::string host;
            std::string service;
        };

        HostAddr() = default;  // the empty address
        HostAddr(SpecHost host, int port);
        HostAddr(const std::string& text, int port);
        HostAddr(const boost::asio::ip::address& address, int port);

        static std::string SpecHost2Str(SpecHost host);  // fatal "Wrong enum" for other values

        bool IsConsistent() const;
        bool IsEmpty() const;

        const std::string& Host() const { return m_addr.host; }
        const std::string& Service() const { return m_addr.service; }
        int Port() const { return m_port; }

    private:
        void CheckConsistency() const;

        Addr m_addr;
        int m_port = -1;
    };
}
