// Whom the relay's server serves, checked while the process is at its open-file limit
// (RLIMIT_NOFILE): the check's reads take the descriptor the peer keeps aside, so the module's
// connection is still told apart and the reserve is taken again after; where no number below the
// limit can be had at all, the check says why and does not serve. Nothing is left open either way.
// Built in the plain builds only (TestSupport/DescriptorCapFlavour.h).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RuvirIzedizControl/ModulePeer.h"
#include "TestSupport/DescriptorCapFlavour.h"
#include "TestSupport/LoopbackSockets.h"
#include "TestSupport/ProcessCap.h"

#if BV_DESCRIPTOR_CAP_CASES

using RuvirIzedizControl::ModulePeer;
using TestSupport::Fd;

namespace
{
    // The lowest free descriptor number now.
    int LowestFree()
    {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        return fd;
    }

    // Whether nothing more can be opened (the open fails with EMFILE).
    bool NoneFree()
    {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        return fd < 0 && errno == EMFILE;
    }

    // The open-file limit at 'limit' for the scope's life, then as it was.
    class Cap
    {
    public:
        explicit Cap(int limit)
        {
            rlimit capped{};
            m_placed = limit >= 0 && ::getrlimit(RLIMIT_NOFILE, &m_before) == 0;
            capped = m_before;
            capped.rlim_cur = static_cast<rlim_t>(limit);
            m_placed = m_placed && ::setrlimit(RLIMIT_NOFILE, &capped) == 0;
        }
        ~Cap()
        {
            if (m_placed)
                ::setrlimit(RLIMIT_NOFILE, &m_before);
        }
        bool Placed() const { return m_placed; }

    private:
        rlimit m_before{};
        bool m_placed = false;
    };

    // A connection from a child of this process (the module's family: this process's
    // descendants), as the server sees it: the accepted end and the two ports.
    class ModuleConnection
    {
    public:
        ModuleConnection()
        {
            const Fd listener = TestSupport::ListenLoopback();
            int hold[2];
            if (!listener.Valid() || ::pipe2(hold, O_CLOEXEC) != 0)
                return;
            const int port = TestSupport::LocalPort(listener.Get());
            m_child = ::fork();
            if (m_child == 0)
            {
                ::close(hold[1]);
                const Fd module = TestSupport::ConnectLoopback(port);
                char byte = 0;
                const ssize_t n = ::read(hold[0], &byte, 1);
                ::_exit(module.Valid() && n == 0 ? 0 : 1);
            }
            ::close(hold[0]);
            m_hold = Fd(hold[1]);
            m_server = TestSupport::AcceptWithin(listener.Get());
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            if (m_server.Valid() && ::getpeername(m_server.Get(), reinterpret_cast<sockaddr*>(&peer), &size) == 0)
                m_theirPort = ntohs(peer.sin_port);
            m_ourPort = static_cast<std::uint16_t>(port);
        }
        ~ModuleConnection()
        {
            m_hold.Close();
            if (m_child > 0)
                ::waitpid(m_child, nullptr, 0);
        }

        bool Valid() const { return m_child > 0 && m_server.Valid() && m_theirPort != 0; }
        std::uint16_t OurPort() const { return m_ourPort; }
        std::uint16_t TheirPort() const { return m_theirPort; }

    private:
        pid_t m_child = -1;
        Fd m_hold;
        Fd m_server;
        std::uint16_t m_ourPort = 0;
        std::uint16_t m_theirPort = 0;
    };
}

TEST(ModulePeerTest, AtTheDescriptorLimitTheModuleIsToldApartWithTheReserveTakenAgain)
{
    const ModuleConnection connection;
    ASSERT_TRUE(connection.Valid());
    ModulePeer peer;
    peer.SetModule(static_cast<int>(::getpid()));
    const int before = TestSupport::OpenDescriptors();

    ModulePeer::Verdict verdict;
    {
        const Cap cap(LowestFree());
        ASSERT_TRUE(cap.Placed());
        ASSERT_TRUE(NoneFree()) << "the cap leaves a descriptor free";
        verdict = peer.Check(connection.OurPort(), connection.TheirPort());
        EXPECT_TRUE(NoneFree()) << "the check's descriptor was not taken back as the reserve";
    }
    EXPECT_TRUE(verdict.module) << verdict.who << ": " << verdict.unreadable;
    EXPECT_EQ("", verdict.unreadable);
    EXPECT_EQ(before, TestSupport::OpenDescriptors());
}

// The reserve itself above the limit (the limit lowered below it after it was taken): no read can
// be made; the check says so and does not serve. Once the limit is lifted the next check takes the
// reserve again and serves.
TEST(ModulePeerTest, WithNoNumberBelowTheLimitTheCheckSaysWhyAndDoesNotServe)
{
    const ModuleConnection connection;
    ASSERT_TRUE(connection.Valid());
    const int reserveAt = LowestFree();
    ModulePeer peer;  // its reserve takes the lowest free number
    peer.SetModule(static_cast<int>(::getpid()));
    const int before = TestSupport::OpenDescriptors();

    ModulePeer::Verdict verdict;
    {
        const Cap cap(reserveAt);
        ASSERT_TRUE(cap.Placed());
        verdict = peer.Check(connection.OurPort(), connection.TheirPort());
    }
    EXPECT_FALSE(verdict.module) << verdict.who;
    EXPECT_EQ(std::strerror(EMFILE), verdict.unreadable);
    EXPECT_EQ(before - 1, TestSupport::OpenDescriptors()) << "only the reserve, not taken again under the limit, is gone";

    const ModulePeer::Verdict lifted = peer.Check(connection.OurPort(), connection.TheirPort());
    EXPECT_TRUE(lifted.module) << lifted.who << ": " << lifted.unreadable;
    EXPECT_EQ(before, TestSupport::OpenDescriptors());
}

#endif
