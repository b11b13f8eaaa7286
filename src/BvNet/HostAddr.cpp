/*
 * Builds address values from text, a special host or an asio address, and turns literal ones into
 * endpoints. Each constructor with a port fills the texts first and then asserts that texts and
 * port fit together, so the conversions can rely on a consistent value. Both public conversions
 * share one template, which does no name resolution.
 */
#include "BvNet/HostAddr.h"

#include <boost/asio/ip/address.hpp>

#include "BvNet/HostAddrConvert.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/ManagedList.h"
#include "Utils/StringParser.h"

namespace BvNet
{
    namespace
    {
        const char* const c_serviceSeparator = "://";

        template<class TEndpoint>
        bool TryConvertEndPoint(const HostAddr& addr, TEndpoint& ep)
        {
            ESS_ASSERT(!addr.IsEmpty());
            // A service needs the resolver even when the host is a literal address.
            if (!addr.Service().empty())
                return false;
            boost::system::error_code ec;
            // The error-code overload reports a host name such as "localhost" as an ordinary
            // failure instead of throwing.
            const boost::asio::ip::address address = boost::asio::ip::make_address(addr.Host(), ec);
            if (ec)
                return false;
            // Without a service, a consistent address has a port of 0 to 65535, so the mask
            // changes nothing here.
            ep = TEndpoint(address, static_cast<unsigned short>(addr.Port() & 0xFFFF));
            return true;
        }
    }

    HostAddr::Addr::Addr(const std::string& text)
    {
        Utils::ManagedList<std::string> pieces;
        Utils::StringParser(text, c_serviceSeparator, pieces, true);
        if (pieces.Size() == 0 || pieces.Size() > 2)
            ESS_THROW(ESS::Exception, text + " is an incorrect address");
        if (pieces.Size() == 1)
        {
            host = *pieces[0];
            return;
        }
        service = *pieces[0];
        host = *pieces[1];
    }

    HostAddr::Addr::Addr(const boost::asio::ip::address& address)
    {
        try
        {
            host = address.to_string();
        }
        catch (const boost::system::system_error&)
        {
            ESS_HALT("!ec");
        }
    }

    // The special host passes through the text constructor; "::1" and "::" contain no "://", so
    // they stay whole as hosts.
    HostAddr::HostAddr(SpecHost host, int port) : m_addr(SpecHost2Str(host)), m_port(port)
    {
        CheckConsistency();
    }

    HostAddr::HostAddr(const std::string& text, int port) : m_addr(text), m_port(port)
    {
        CheckConsistency();
    }

    HostAddr::HostAddr(const boost::asio::ip::address& address, int port) : m_addr(address), m_port(port)
    {
        CheckConsistency();
    }

    std::string HostAddr::SpecHost2Str(SpecHost host)
    {
        switch (host)
        {
        case LoopbackV4: return "127.0.0.1";
        case LoopbackV6: return "::1";
        case BroadcastV4: return "255.255.255.255";
        case AnyV4: return "0.0.0.0";
        case AnyV6: return "::";
        }
        ESS_HALT("Wrong enum");
    }

    bool HostAddr::IsConsistent() const
    {
        if (IsEmpty())
            return true;
        // The unsigned cast checks both bounds at once: -1 becomes a huge number and fails like
        // 65536 does.
        if (m_addr.service.empty())
            return !m_addr.host.empty() && static_cast<unsigned int>(m_port) <= 65535u;
        return m_port != -1;
    }

    bool HostAddr::IsEmpty() const
    {
        // All three parts must be unset. A host with port -1 is therefore not empty and goes on to
        // the range check, which rejects it.
        return m_port == -1 && m_addr.host.empty() && m_addr.service.empty();
    }

    void HostAddr::CheckConsistency() const
    {
        ESS_ASSERT(IsConsistent());
    }

    bool TryConvertTcpEndPoint(const HostAddr& addr, boost::asio::ip::tcp::endpoint& ep)
    {
        return TryConvertEndPoint(addr, ep);
    }

    bool TryConvertUdpEndPoint(const HostAddr& addr, boost::asio::ip::udp::endpoint& ep)
    {
        return TryConvertEndPoint(addr, ep);
    }
}
