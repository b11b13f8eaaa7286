// Who is on the other end of a loopback TCP connection, as the system's tables show it: the
// peer's socket found by the two ports, its owner, and the process of a family (or, outside it,
// of that owner) that holds it.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/PeerProcess.h"
#include "TestSupport/LoopbackSockets.h"

namespace
{
    using TestSupport::Fd;

    std::uint16_t PortOf(const Fd& fd) { return static_cast<std::uint16_t>(TestSupport::LocalPort(fd.Get())); }

    // A child that connects to the port (as user 65534 when this process may become it), then
    // waits until its pipe closes. Killed and reaped when it goes.
    class Connector
    {
    public:
        explicit Connector(int port)
        {
            int fds[2];
            if (::pipe(fds) != 0)
                return;
            m_pid = ::fork();
            if (m_pid == 0)
            {
                ::close(fds[1]);
                if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                    ::_exit(3);
                const Fd peer = TestSupport::ConnectLoopback(port);
                char byte = 0;
                const ssize_t n = ::read(fds[0], &byte, 1);
                ::_exit(peer.Valid() && n == 0 ? 0 : 4);
            }
            ::close(fds[0]);
            m_hold = Fd(fds[1]);
        }
        ~Connector()
        {
            m_hold.Close();
            if (m_pid > 0)
                ::waitpid(m_pid, nullptr, 0);
        }
        pid_t Pid() const { return m_pid; }

    private:
        pid_t m_pid = -1;
        Fd m_hold;
    };
}

TEST(PeerProcessTest, ThisProcessHoldsThePeerOfItsOwnConnection)
{
    const Fd listener = TestSupport::ListenLoopback();
    ASSERT_TRUE(listener.Valid());
    const Fd client = TestSupport::ConnectLoopback(PortOf(listener));
    const Fd server = TestSupport::AcceptWithin(listener.Get());
    ASSERT_TRUE(client.Valid() && server.Valid());

    // The server's view: our port is the accepted socket's, theirs the client's.
    const Platform::LoopbackPeer own = Platform::FindLoopbackPeer(PortOf(server), PortOf(client), ::getpid(), true);
    EXPECT_TRUE(own.found);
    EXPECT_EQ(::geteuid(), own.uid);
    EXPECT_EQ(::getpid(), own.pid);
    EXPECT_TRUE(own.inFamily);

    // Without the root in the family this process is found as the owner's, outside it.
    const Platform::LoopbackPeer outside = Platform::FindLoopbackPeer(PortOf(server), PortOf(client), ::getpid(), false);
    EXPECT_TRUE(outside.found);
    EXPECT_EQ(::getpid(), outside.pid);
    EXPECT_FALSE(outside.inFamily);

    // Ports the other way round name the client's view, not this connection's peer from here.
    const Platform::LoopbackPeer none = Platform::FindLoopbackPeer(PortOf(listener), 1, ::getpid(), true);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(0, none.pid);
}

TEST(PeerProcessTest, AnotherProcessIsFoundWithItsPidAndUidAndCountsOnlyInItsFamily)
{
    const Fd listener = TestSupport::ListenLoopback();
    ASSERT_TRUE(listener.Valid());
    const Connector connector(PortOf(listener));
    ASSERT_GT(connector.Pid(), 0);
    const Fd server = TestSupport::AcceptWithin(listener.Get());
    ASSERT_TRUE(server.Valid());
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    ASSERT_EQ(0, ::getpeername(server.Get(), reinterpret_cast<sockaddr*>(&peer), &size));
    const std::uint16_t theirPort = ntohs(peer.sin_port);
    const unsigned uid = ::geteuid() == 0 ? 65534u : ::geteuid();

    // This process's child: in the family of this process (the root left out).
    const Platform::LoopbackPeer child = Platform::FindLoopbackPeer(PortOf(server), theirPort, ::getpid(), false);
    EXPECT_TRUE(child.found);
    EXPECT_EQ(uid, child.uid);
    EXPECT_EQ(connector.Pid(), child.pid);
    EXPECT_TRUE(child.inFamily);

    // Another family (the connector's own descendants: none): named, not taken.
    const Platform::LoopbackPeer other = Platform::FindLoopbackPeer(PortOf(server), theirPort, connector.Pid(), false);
    EXPECT_TRUE(other.found);
    EXPECT_EQ(uid, other.uid);
    EXPECT_EQ(connector.Pid(), other.pid);
    EXPECT_FALSE(other.inFamily);
}
