// UDP sockets on 127.0.0.1: datagrams both ways, the receive size, binding rules, send errors
// that leave the socket working, resolution before each send, and silence after destruction.
#include <gtest/gtest.h>

#include <memory>

#include "BvNet/HostAddr.h"
#include "BvNet/UdpSocket.h"
#include "NetTestHelpers.h"
#include "iCore/MsgThread.h"

using BvNet::HostAddr;
using BvNet::UdpSocket;
using namespace NetTest;

namespace
{
    // Keeps one UdpSocket together with the thread it belongs to, and touches the socket only
    // inside OnThread. Do, Local and the constructor let the lambda use references to the caller's
    // locals, so they rely on OnThread returning after the lambda has run.
    class Udp
    {
    public:
        explicit Udp(const std::string& name = "Udp", bool bind = true) : m_thread(name)
        {
            // The socket is made in the body, not in the initializer list, because its
            // construction has to happen on m_thread, which must exist by then. Port 0 lets the
            // system choose a free port.
            OnThread(m_thread, [this, bind]() {
                const Utils::SafeRef<BvNet::IUdpSocketToUser> ref(&user);
                m_socket.reset(bind ? new UdpSocket(m_thread, ref, HostAddr(HostAddr::LoopbackV4, 0))
                                    : new UdpSocket(m_thread, ref));
            });
        }
        // The socket must go on its own thread while that thread still exists, so this runs before
        // the members are destroyed. After an explicit Destroy it resets an empty pointer, which
        // does nothing.
        ~Udp() { Destroy(); }

        void Destroy() { OnThread(m_thread, [this]() { m_socket.reset(); }); }
        // Needs a live socket: after Destroy, m_socket is null and must not be dereferenced.
        void Do(const std::function<void (UdpSocket&)>& fn) { OnThread(m_thread, [this, &fn]() { fn(*m_socket); }); }
        void Send(const std::string& bytes, const HostAddr& to) { Do([&](UdpSocket& s) { s.SendData(Bytes(bytes), to); }); }
        HostAddr Local()
        {
            HostAddr addr;
            Do([&addr](UdpSocket& s) { addr = s.LocalHostInf(); });
            return addr;
        }
        void Flush() { NetTest::Flush(m_thread); }

        // Declared before the thread and the socket, so it is destroyed after both, and the
        // reference the socket was given stays valid for the socket's whole life.
        UdpUser user;

    private:
        iCore::MsgThread m_thread;
        std::unique_ptr<UdpSocket> m_socket;
    };

    // Sends by the plain system call, so the sender is not the class under test. An empty string
    // gives a datagram of zero bytes, which UDP allows.
    void SendRaw(int fd, const std::string& bytes, int port)
    {
        const sockaddr_in to = Loopback(port);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }

    // The exception is caught inside the lambda, on the thread that made the socket. If binding
    // works, the socket dies at the end of the try block and "<no error>" is returned.
    std::string BindErrorText(int port)
    {
        iCore::MsgThread thread("UdpBind");
        UdpUser user;
        std::string text = "<no error>";
        OnThread(thread, [&]() {
            try
            {
                UdpSocket s(thread, Utils::SafeRef<BvNet::IUdpSocketToUser>(&user), HostAddr("127.0.0.1", port));
            }
            catch (const UdpSocket::BindError& e)
            {
                const std::wstring w = e.getTextMessage();
                // Narrows character by character, which is right for ASCII text only.
                text.assign(w.begin(), w.end());
            }
        });
        return text;
    }
}

TEST(UdpSocketTest, DatagramsGoBothWaysWithTheSendersAddress)
{
    Udp a("UdpA"), b("UdpB");
    // Both sockets asked for port 0, so the real ports have to be read back before anything can be
    // sent to them.
    const HostAddr addrA = a.Local(), addrB = b.Local();
    EXPECT_EQ("127.0.0.1", addrA.Host());
    EXPECT_GT(addrA.Port(), 0);

    a.Send("to b", addrB);
    ASSERT_TRUE(b.user.WaitDatagrams(1));
    b.Send("to a", addrA);
    ASSERT_TRUE(a.user.WaitDatagrams(1));
    const UdpUser::Datagram got = b.user.Datagrams().at(0);
    EXPECT_EQ("to b", got.bytes);
    EXPECT_EQ("127.0.0.1", got.host);
    EXPECT_EQ(addrA.Port(), got.port);
    EXPECT_EQ("to a", a.user.Datagrams().at(0).bytes);

    // Literal destinations leave in call order.
    for (int i = 0; i < 20; ++i)
        a.Send(std::to_string(i), addrB);
    // 21 is the first "to b" plus the 20 numbered ones. Number i therefore stands at index i + 1:
    // "0" at 1, "19" at 20.
    ASSERT_TRUE(b.user.WaitDatagrams(21));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(std::to_string(i), b.user.Datagrams().at(static_cast<std::size_t>(i) + 1).bytes);
}

TEST(UdpSocketTest, ReceiveTakesUpTo6144BytesAndEmptyDatagrams)
{
    Udp u;
    const int port = u.Local().Port();
    Fd raw = UdpLoopback();
    SendRaw(raw.Get(), Pattern(6144), port);
    // The last 856 bytes are lost and do not turn up as another datagram: the next one received is
    // the empty one. The comparison relies on Pattern(7000) beginning with Pattern(6144).
    SendRaw(raw.Get(), Pattern(7000), port);
    SendRaw(raw.Get(), "", port);
    ASSERT_TRUE(u.user.WaitDatagrams(3));
    const auto d = u.user.Datagrams();
    EXPECT_EQ(Pattern(6144), d[0].bytes);
    EXPECT_EQ(Pattern(6144), d[1].bytes);  // cut, no error
    EXPECT_EQ("", d[2].bytes);
    EXPECT_EQ(LocalPort(raw.Get()), d[2].port);
    EXPECT_TRUE(u.user.Errors().empty());
}

TEST(UdpSocketTest, BindingRules)
{
    // A port another socket holds.
    Fd holder = UdpLoopback();
    const int held = LocalPort(holder.Get());
    EXPECT_EQ("Can`t bind to port " + std::to_string(held), BindErrorText(held));

    Udp u("UdpUnbound", false);
    // Each flag starts as the opposite of what is expected, so a Bind that did not run would fail
    // the test.
    bool v6 = true, first = false, second = true;
    u.Do([&](UdpSocket& s) {
        v6 = s.Bind(HostAddr(HostAddr::LoopbackV6, 0));  // the socket is IPv4
        // Succeeds although the IPv6 attempt failed: a refused Bind on an unbound socket can be
        // followed by a good one. Bind reports refusal by its result, where the constructor throws
        // BindError.
        first = s.Bind(HostAddr(HostAddr::LoopbackV4, 0));
        second = s.Bind(HostAddr(HostAddr::LoopbackV4, 0));  // already bound
    });
    EXPECT_FALSE(v6);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

TEST(UdpSocketTest, SendErrorsAreReportedAndTheSocketGoesOn)
{
    Udp u;
    Fd collector = UdpLoopback();
    const int port = LocalPort(collector.Get());
    u.Send("nowhere", HostAddr(HostAddr::LoopbackV6, port));  // an IPv6 destination
    ASSERT_TRUE(u.user.WaitErrors(1));
    EXPECT_NE(0, u.user.Errors().at(0).m_code);
    EXPECT_FALSE(u.user.Errors().at(0).m_text.empty());

    u.Send("later", HostAddr("127.0.0.1", port));
    EXPECT_EQ("later", RecvDatagram(collector.Get()));
}

TEST(UdpSocketTest, NamesAreResolvedForEverySend)
{
    Udp u;
    Fd collector = UdpLoopback();
    const int port = LocalPort(collector.Get());
    u.Send("by name 1", HostAddr("localhost", port));
    u.Send("by name 2", HostAddr("localhost", port));
    // Only the total length is compared, 9 + 9 = 18, so the test holds whichever datagram arrives
    // first.
    const std::string first = RecvDatagram(collector.Get());
    const std::string second = RecvDatagram(collector.Get());
    EXPECT_EQ(std::string("by name 1by name 2").size(), first.size() + second.size());

    // A failed resolution reaches the user as an error with a nonzero code, just as a failed send
    // does.
    u.Send("unknown service", HostAddr("nosuchservice-bvnet://localhost", 0));
    ASSERT_TRUE(u.user.WaitErrors(1));
    EXPECT_NE(0, u.user.Errors().at(0).m_code);
}

TEST(UdpSocketTest, NothingFollowsTheDestruction)
{
    Udp a("UdpA"), b("UdpB");
    const HostAddr addrB = b.Local();
    const HostAddr addrA = a.Local();
    // Leaves a datagram and a failing send under way, and b adds an incoming datagram, so Destroy
    // meets work of several kinds.
    a.Do([&](UdpSocket& s) {
        s.SendData(Bytes("last"), addrB);
        s.SendData(Bytes("to v6"), HostAddr(HostAddr::LoopbackV6, 9));
    });
    b.Send("to a", addrA);
    a.Destroy();
    // How much arrived before the destruction depends on timing, so the number itself is not
    // checked, only that it does not grow. The user and the thread of a outlive its socket, which
    // makes the later count possible.
    const std::size_t seen = a.user.Datagrams().size() + a.user.Errors().size();
    b.user.WaitDatagrams(1);
    b.Flush();
    // The engine left the network thread inside Destroy; a further turn of the network thread and
    // of a's thread passes whatever was still on its way to the user.
    NetThreadHold().Release();
    a.Flush();
    EXPECT_EQ(seen, a.user.Datagrams().size() + a.user.Errors().size());
}

TEST(UdpSocketDeathTest, BrokenPreconditionsAreFatal)
{
    EXPECT_DEATH(
        {
            Udp u("UdpDeath", false);
            u.Send("x", HostAddr("127.0.0.1", 9));
        },
        "m_binded");
    EXPECT_DEATH(
        {
            Udp u("UdpDeath");
            u.Do([](UdpSocket& s) { s.SendData(Utils::ByteArray(16), HostAddr("127.0.0.1", 9)); });
        },
        "!data.IsEmpty\\(\\)");
    EXPECT_DEATH(
        {
            Udp u("UdpDeath", false);
            u.Do([](UdpSocket& s) { s.Bind(HostAddr("localhost", 0)); });
        },
        "TryConvertUdpEndPoint\\(host, localEp\\)");
    EXPECT_DEATH(
        {
            Udp u("UdpDeath", false);
            u.Do([](UdpSocket& s) {
                s.Bind(HostAddr(HostAddr::LoopbackV4, 0));
                // This Bind returns false, as BindingRules shows, and does not end the process.
                // The death comes from LocalHostInf, so a failed second Bind also costs the socket
                // its bound state.
                s.Bind(HostAddr(HostAddr::LoopbackV4, 0));
                s.LocalHostInf();
            });
        },
        "m_binded");
}
