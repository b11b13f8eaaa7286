// Host addresses: the text parse, the three consistent shapes, special hosts and the conversion
// to endpoints that decides whether a name must be resolved.
#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "BvNet/HostAddr.h"
#include "BvNet/HostAddrConvert.h"
#include "ESS/ErrorsSubsystem.h"

using BvNet::HostAddr;

namespace
{
    struct ParseCase
    {
        std::string text;
        int port;
        std::string host;
        std::string service;
    };

    std::string ErrorOf(const std::string& text)
    {
        try
        {
            HostAddr addr(text, 1);
        }
        catch (const ESS::Exception& e)
        {
            const std::wstring w = e.getTextMessage();
            return std::string(w.begin(), w.end());
        }
        return "<no error>";
    }
}

TEST(HostAddrTest, TextParseSplitsServiceAndHost)
{
    const ParseCase cases[] = {
        {"relay", 80, "relay", ""},
        {"svc://relay", 0, "relay", "svc"},
        {"x://", 5, "x", ""},     // the trailing separator leaves a host and no service
        {"://x", 5, "x", ""},     // the leading one is dropped
        {"::1", 1, "::1", ""},    // IPv6 literals hold no "://"
        {"10.0.0.1", 5000, "10.0.0.1", ""},
        {"svc://relay", 123456, "relay", "svc"},  // the service form does not test the port
        {"svc://relay", -5, "relay", "svc"},
    };
    for (const ParseCase& c : cases)
    {
        const HostAddr addr(c.text, c.port);
        EXPECT_EQ(c.host, addr.Host()) << c.text;
        EXPECT_EQ(c.service, addr.Service()) << c.text;
        EXPECT_EQ(c.port, addr.Port()) << c.text;
        EXPECT_TRUE(addr.IsConsistent()) << c.text;
        EXPECT_FALSE(addr.IsEmpty()) << c.text;
    }
}

TEST(HostAddrTest, MalformedTextRaisesWithTheWholeText)
{
    EXPECT_EQ(" is an incorrect address", ErrorOf(""));
    EXPECT_EQ("a://b://c is an incorrect address", ErrorOf("a://b://c"));
    EXPECT_EQ(":// is an incorrect address", ErrorOf("://"));
}

TEST(HostAddrTest, SpecialHostsAndTheEmptyAddress)
{
    EXPECT_EQ("127.0.0.1", HostAddr(HostAddr::LoopbackV4, 1).Host());
    EXPECT_EQ("::1", HostAddr(HostAddr::LoopbackV6, 1).Host());
    EXPECT_EQ("255.255.255.255", HostAddr(HostAddr::BroadcastV4, 1).Host());
    EXPECT_EQ("::", HostAddr(HostAddr::AnyV6, 1).Host());
    const HostAddr any(HostAddr::AnyV4, 0);
    EXPECT_EQ("0.0.0.0", any.Host());
    EXPECT_EQ(0, any.Port());

    const HostAddr empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.IsConsistent());
    EXPECT_EQ(-1, empty.Port());
}

TEST(HostAddrTest, FromAnAsioAddressKeepsItsTextForm)
{
    EXPECT_EQ("192.168.1.2", HostAddr(boost::asio::ip::make_address("192.168.1.2"), 7).Host());
    // A scoped address keeps its scope (asio writes the interface's name when it has one).
    EXPECT_EQ(0u, HostAddr(boost::asio::ip::make_address("fe80::1%1"), 7).Host().find("fe80::1%"));
    EXPECT_EQ("::", HostAddr(boost::asio::ip::address_v6(), 7).Host());  // never an empty host
}

TEST(HostAddrTest, ConversionTakesLiteralsWithoutServiceOnly)
{
    boost::asio::ip::udp::endpoint udp;
    ASSERT_TRUE(BvNet::TryConvertUdpEndPoint(HostAddr("10.0.0.1", 5000), udp));
    EXPECT_EQ(boost::asio::ip::make_address("10.0.0.1"), udp.address());
    EXPECT_EQ(5000, udp.port());

    boost::asio::ip::tcp::endpoint tcp;
    ASSERT_TRUE(BvNet::TryConvertTcpEndPoint(HostAddr(HostAddr::LoopbackV6, 1), tcp));
    EXPECT_TRUE(tcp.address().is_v6());
    EXPECT_TRUE(tcp.address().is_loopback());
    EXPECT_EQ(1, tcp.port());

    // A name, a service, or a name that the system would map to a loopback address: all need
    // the resolver, and the endpoint is left alone.
    const boost::asio::ip::tcp::endpoint before(boost::asio::ip::make_address("1.2.3.4"), 9);
    for (const HostAddr& addr : {HostAddr("relay", 80), HostAddr("svc://relay", 0), HostAddr("localhost", 80),
                                 HostAddr("svc://127.0.0.1", 80)})
    {
        tcp = before;
        udp = boost::asio::ip::udp::endpoint(before.address(), before.port());
        EXPECT_FALSE(BvNet::TryConvertTcpEndPoint(addr, tcp)) << addr.Host();
        EXPECT_FALSE(BvNet::TryConvertUdpEndPoint(addr, udp)) << addr.Host();
        EXPECT_EQ(before, tcp);
    }
}

TEST(HostAddrDeathTest, BrokenPreconditionsAreFatal)
{
    EXPECT_DEATH(HostAddr("relay", 123456), "IsConsistent\\(\\)");
    EXPECT_DEATH(HostAddr("relay", -1), "IsConsistent\\(\\)");
    EXPECT_DEATH(HostAddr::SpecHost2Str(static_cast<HostAddr::SpecHost>(9)), "Wrong enum");
    boost::asio::ip::tcp::endpoint ep;
    EXPECT_DEATH(BvNet::TryConvertTcpEndPoint(HostAddr(), ep), "!addr.IsEmpty\\(\\)");
}
