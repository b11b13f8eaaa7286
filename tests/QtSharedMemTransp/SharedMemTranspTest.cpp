// Two transports in one process on one message thread, time moved by the test: connecting, data
// both ways, every state change with its text, events only from posted messages, the send queue
// bound, a client attaching early, a second client, hostile headers and ring positions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <QFile>

#include "QtSharedMemTransp/SegmentAccess.h"
#include "QtSharedMemTransp/SegmentPeek.h"
#include "QtSharedMemTransp/ShmTestHelpers.h"
#include "TestSupport/ProcessCap.h"
#include "iCore/iCoreTestHelpers.h"

using namespace ShmTest;
using Strings = std::vector<std::string>;

namespace
{
    class SharedMemTranspTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            Run([this]() {
                m_cli2.m_transp.reset();
                m_cli.m_transp.reset();
                m_srv.m_transp.reset();
            });
        }

        void Run(const std::function<void ()>& fn) { iCoreTest::OnThread(m_thread, fn); }

        // Runs fn on the transports' thread as one call of the side's owner.
        void Call(Side& side, const std::function<void ()>& fn)
        {
            Run([&]() {
                side.m_inCall = true;
                fn();
                side.m_inCall = false;
            });
        }

        void Settle()
        {
            for (int i = 0; i < 4; ++i)
                iCoreTest::Flush(m_thread);
        }

        // Moves time by one poll interval, 'count' times, letting every poll and its events run.
        void Poll(int count = 1)
        {
            for (int i = 0; i < count; ++i)
            {
                m_tick.Advance(c_pollMs);
                ASSERT_TRUE(iCoreTest::TimerPass(m_thread));
                Settle();
            }
        }

        template<class TProfile>
        TProfile Profile(Side& side)
        {
            TProfile p;
            p.name = m_name;
            p.callback = [&side](const Event& e) { side.OnEvent(e); };
            p.pollIntervalMs = c_pollMs;
            return p;
        }

        void StartServer(int s1 = 16384, int s2 = 16384, double factor = 8.0)
        {
            ServerProfile p = Profile<ServerProfile>(m_srv);
            p.srvToCliSize = s1;
            p.cliToSrvSize = s2;
            p.sendQueueFactor = factor;
            Call(m_srv, [&]() { m_srv.m_transp = CreateServer(p); });
            Settle();
        }

        void StartClient(Side& side)
        {
            const ClientProfile p = Profile<ClientProfile>(side);
            Call(side, [&]() { side.m_transp = CreateClient(p); });
            Settle();
        }

        // A server and a client that both report Connected; their events taken.
        void Connect(int s1 = 16384, int s2 = 16384, double factor = 8.0)
        {
            StartServer(s1, s2, factor);
            StartClient(m_cli);
            Poll();
            ASSERT_EQ(m_srv.Take(), Strings{"State:Connected"});
            ASSERT_EQ(m_cli.Take(), Strings{"State:Connected"});
        }

        void Send(Side& side, const std::string& bytes)
        {
            Call(side, [&]() { side.m_transp->Send(Bytes(bytes)); });
            Settle();
        }

        std::string State(Side& side)
        {
            std::string s;
            Run([&]() { s = StatusText(side.m_transp->GetStatus()); });
            return s;
        }

        static constexpr int c_pollMs = 50;
        std::wstring m_name = UniqueName("transp");
        iCoreTest::FakeTick m_tick{100000};
        iCore::MsgThread m_thread{"ShmTest"};
        Side m_srv;
        Side m_cli;
        Side m_cli2;
    };
}

TEST_F(SharedMemTranspTest, ServerWaitsForAClientThenBothCarryDataBothWays)
{
    StartServer();
    Poll(3);
    EXPECT_EQ(State(m_srv), "Initial");
    EXPECT_TRUE(m_srv.Events().empty());

    StartClient(m_cli);
    EXPECT_EQ(m_cli.Take(), Strings{"State:Connected"});  // posted: not inside CreateClient
    EXPECT_TRUE(m_srv.Events().empty());
    Poll();
    EXPECT_EQ(m_srv.Take(), Strings{"State:Connected"});

    Send(m_srv, "to client");
    Send(m_cli, "to server");
    EXPECT_EQ(m_srv.Take(), Strings{"SendBuffEmpty"});
    EXPECT_EQ(m_cli.Take(), Strings{"SendBuffEmpty"});
    Poll();
    EXPECT_EQ(m_srv.Received(), "to server");
    EXPECT_EQ(m_cli.Received(), "to client");
    EXPECT_EQ(m_srv.Take(), Strings{"Data:9"});
    EXPECT_EQ(m_cli.Take(), Strings{"Data:9"});

    // Polls with nothing to move raise nothing and keep the connection (the ticks move).
    Poll(40);
    EXPECT_TRUE(m_srv.Events().empty());
    EXPECT_TRUE(m_cli.Events().empty());
    EXPECT_EQ(State(m_srv), "Connected");
    EXPECT_EQ(State(m_cli), "Connected");
}

TEST_F(SharedMemTranspTest, TwoSendsBeforeThePeersPollArriveAsOneDataEvent)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    Send(m_cli, "first,");
    Send(m_cli, "second");
    EXPECT_EQ(m_cli.Take(), (Strings{"SendBuffEmpty", "SendBuffEmpty"}));
    Poll();
    EXPECT_EQ(m_srv.Take(), Strings{"Data:12"});
    EXPECT_EQ(m_srv.Received(), "first,second");
}

TEST_F(SharedMemTranspTest, DataAHandlerKeepsIsNeverOverwrittenByLaterPolls)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    std::vector<Utils::ByteArray> kept;
    Run([&]() {
        m_srv.m_hook = [&kept](const Event& e) {
            if (const Event::Data* d = boost::get<Event::Data>(&e))
                kept.push_back(d->data);
        };
    });
    for (const char* bytes : {"first", "2nd", "third one"})
    {
        Send(m_cli, bytes);
        Poll();
    }
    Run([&]() { m_srv.m_hook = nullptr; });
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(Text(kept[0]), "first");
    EXPECT_EQ(Text(kept[1]), "2nd");
    EXPECT_EQ(Text(kept[2]), "third one");
}

TEST_F(SharedMemTranspTest, ASendLargerThanTheRingGoesInPiecesAndSendBuffEmptyFollowsTheLastOne)
{
    ASSERT_NO_FATAL_FAILURE(Connect(64, 64));  // each ring holds 63 bytes
    RawSegment raw(m_name);
    ASSERT_TRUE(raw.Attach());
    // At the notice every byte sent is in ring 1 or already read by the client.
    std::size_t settledAtNotice = 0;
    m_srv.m_hook = [&](const Event& e) {
        if (!boost::get<Event::SendBuffEmpty>(&e))
            return;
        const std::uint32_t w = raw.Get(Segment::c_ring1Offset);
        const std::uint32_t r = raw.Get(Segment::c_ring1Offset + 4);
        settledAtNotice = m_cli.Received().size() + Buff::Ready(w, r, 64);
    };

    const std::string big = Pattern(300);
    Send(m_srv, big);
    EXPECT_TRUE(m_srv.Take().empty());  // 237 bytes still queued
    for (int i = 0; i < 12; ++i)
        Poll();
    EXPECT_EQ(m_srv.Take(), Strings{"SendBuffEmpty"});
    EXPECT_EQ(settledAtNotice, 300u);
    EXPECT_EQ(m_cli.Received(), big);
    const Strings pieces = m_cli.Take();
    EXPECT_GE(pieces.size(), 5u);
    for (const std::string& p : pieces)
        EXPECT_LE(std::stoi(p.substr(5)), 63) << p;
}

TEST_F(SharedMemTranspTest, SendQueueIsBoundedToTheRingSizeTimesTheFactor)
{
    ASSERT_NO_FATAL_FAILURE(Connect(64, 64, 2.0));  // at most 128 bytes may wait
    Send(m_srv, Pattern(100));                      // 63 in the ring, 37 wait
    Send(m_srv, Pattern(91));                       // 128 wait: still within the bound
    EXPECT_EQ(State(m_srv), "Connected");
    Send(m_srv, "x");
    EXPECT_EQ(State(m_srv), "Error; send queue limit");
    EXPECT_EQ(m_srv.Take(), Strings{"State:Error; send queue limit"});

    // The client hears of it at its next poll; what is in the ring still arrives.
    Poll();
    EXPECT_EQ(m_cli.Take(), (Strings{"State:Disconnected; Disc by header value"}));
    EXPECT_TRUE(m_cli.Received().empty());
    Poll(3);
    EXPECT_TRUE(m_srv.Events().empty());
    EXPECT_TRUE(m_cli.Events().empty());
}

TEST_F(SharedMemTranspTest, SendOutsideConnectedIsAnErrorNamingTheState)
{
    StartServer();
    Send(m_srv, "early");
    EXPECT_EQ(m_srv.Take(), Strings{"State:Error; Sending data in a wrong state 'Initial'"});

    // A transport in Error stays there with its first text.
    Send(m_srv, "again");
    EXPECT_EQ(State(m_srv), "Error; Sending data in a wrong state 'Initial'");
    EXPECT_TRUE(m_srv.Events().empty());
}

TEST_F(SharedMemTranspTest, DestroyingOneSideDisconnectsTheOtherAtItsNextPoll)
{
    for (bool dropServer : {true, false})
    {
        SCOPED_TRACE(dropServer ? "server dropped" : "client dropped");
        m_name = UniqueName("drop");
        ASSERT_NO_FATAL_FAILURE(Connect());
        Side& gone = dropServer ? m_srv : m_cli;
        Side& stays = dropServer ? m_cli : m_srv;
        Run([&]() { gone.m_transp.reset(); });
        Poll();
        EXPECT_EQ(stays.Take(), (Strings{"State:Disconnected; Disc by header value"}));
        EXPECT_TRUE(gone.Events().empty());

        // Disconnected is final; a Send there becomes an Error naming the state.
        Send(stays, "x");
        EXPECT_EQ(stays.Take(), (Strings{"State:Error; Sending data in a wrong state 'Disconnected'"}));
        Poll(2);
        EXPECT_TRUE(stays.Events().empty());
        Run([&]() { stays.m_transp.reset(); });
    }
}

TEST_F(SharedMemTranspTest, PendingEventsOfADestroyedTransportAreNeverDelivered)
{
    // The factory's failure is posted; the transport goes before that message runs.
    ServerProfile p = Profile<ServerProfile>(m_srv);
    p.srvToCliSize = 0;
    Run([&]() {
        m_srv.m_transp = CreateServer(p);
        m_srv.m_transp.reset();
    });
    Settle();
    EXPECT_TRUE(m_srv.Events().empty());
}

TEST_F(SharedMemTranspTest, APeerTickFrozenLongerThanTheTimeOutDisconnects)
{
    // The server withdraws before any client (a Send in Initial); a client that attaches later
    // marks itself attached again and connects, but the server's tick never moves.
    StartServer();
    Send(m_srv, "x");
    ASSERT_EQ(m_srv.Take(), Strings{"State:Error; Sending data in a wrong state 'Initial'"});
    StartClient(m_cli);
    EXPECT_EQ(m_cli.Take(), Strings{"State:Connected"});

    Poll(20);  // 1000 ms: not more than the time-out yet
    EXPECT_EQ(State(m_cli), "Connected");
    Poll();
    EXPECT_EQ(m_cli.Take(), Strings{"State:Disconnected; Disc timeout"});
    Poll(2);
    EXPECT_TRUE(m_cli.Events().empty());
}

TEST_F(SharedMemTranspTest, SegmentThatCannotBeMadeOrFoundIsAnErrorAfterTheFactory)
{
    StartClient(m_cli);  // no server yet
    const std::string key = Narrow(m_name);
    EXPECT_EQ(m_cli.Take(), Strings{"State:Error; unable to attach to memory, name '" + key +
                                    "': QSharedMemory::handle:: UNIX key file doesn't exist"});

    StartServer();
    StartClient(m_cli2);  // a second server on the live segment
    Side second;
    ServerProfile p = Profile<ServerProfile>(second);
    Call(second, [&]() { second.m_transp = CreateServer(p); });
    Settle();
    EXPECT_EQ(second.Take(), Strings{"State:Error; unable to create memory, name '" + key +
                                     "': QSharedMemory::create: already exists"});
    Run([&]() { second.m_transp.reset(); });

    // The live pair is untouched.
    Poll();
    EXPECT_EQ(m_srv.Take(), Strings{"State:Connected"});
    EXPECT_EQ(State(m_cli2), "Connected");
}

TEST_F(SharedMemTranspTest, ServerRefusesRingSizesBelowTwoAndAlignsTheFirstRing)
{
    struct Case { int s1; int s2; };
    for (const Case& c : {Case{0, 16}, Case{16, -1}, Case{1, 16}, Case{16, 1}, Case{2147483000, 2147483000}})
    {
        Side side;
        m_name = UniqueName("sizes");
        ServerProfile p = Profile<ServerProfile>(side);
        p.srvToCliSize = c.s1;
        p.cliToSrvSize = c.s2;
        Call(side, [&]() { side.m_transp = CreateServer(p); });
        Settle();
        EXPECT_EQ(side.Take(), Strings{"State:Error; bad ring sizes " + std::to_string(c.s1) + " and " +
                                       std::to_string(c.s2)});
        Run([&]() { side.m_transp.reset(); });
    }

    m_name = UniqueName("aligned");
    StartServer(5, 7);
    RawSegment raw(m_name);
    ASSERT_TRUE(raw.Attach());
    EXPECT_EQ(raw.Size(), 8 + 7 + 40);
    EXPECT_EQ(raw.Get(Segment::WordSrvToCliSize), 8u);
    EXPECT_EQ(raw.Get(Segment::WordCliToSrvSize), 7u);
    StartClient(m_cli);
    Poll();
    Send(m_srv, "1234567");  // a full ring 1
    Send(m_cli, "abcdef");   // a full ring 2
    Poll();
    EXPECT_EQ(m_cli.Received(), "1234567");
    EXPECT_EQ(m_srv.Received(), "abcdef");
}

TEST_F(SharedMemTranspTest, AClientAttachingBeforeTheHeaderIsWrittenSeesAWrongMagic)
{
    RawSegment early(m_name);
    ASSERT_TRUE(early.Create(static_cast<int>(Segment::SegmentSize(16384, 16384))));  // made, header not yet
    StartClient(m_cli);
    EXPECT_EQ(m_cli.Take(), Strings{"State:Error; wrong magic"});
    EXPECT_EQ(early.Get(Segment::WordAttached), 0u);  // a refused segment is not written
}

TEST_F(SharedMemTranspTest, ASecondClientCannotAttach)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    StartClient(m_cli2);
    EXPECT_EQ(m_cli2.Take(), Strings{"State:Error; segment already has a client"});
    Send(m_cli, "still one pair");
    Poll(3);
    EXPECT_EQ(m_srv.Received(), "still one pair");
    EXPECT_EQ(State(m_srv), "Connected");
}

TEST_F(SharedMemTranspTest, HostileHeadersAreRefusedBeforeTheClientUsesThem)
{
    struct Case
    {
        const char* what;
        int segmentSize;
        std::function<void (RawSegment&)> write;
        std::string text;
    };
    const int full = static_cast<int>(Segment::SegmentSize(64, 64));
    const std::size_t ring2 = Segment::Ring2Offset(64);
    const Case cases[] = {
        {"shorter than the fixed part", 39, [](RawSegment&) {}, "segment of 39 bytes is too small"},
        {"wrong magic", full, [](RawSegment& s) { s.Header(64, 64); s.Set(Segment::WordMagic, 0x5600A308); },
         "wrong magic"},
        {"ring 1 of one byte", full, [](RawSegment& s) { s.Header(1, 64); }, "wrong ring sizes 1 and 64"},
        {"ring 2 of no byte", full, [](RawSegment& s) { s.Header(64, 0); }, "wrong ring sizes 64 and 0"},
        {"ring 1 not a multiple of 4", full, [](RawSegment& s) { s.Header(62, 66); }, "wrong ring sizes 62 and 66"},
        {"rings larger than the segment", full, [](RawSegment& s) { s.Header(64, 65); },
         "segment of 168 bytes is too small for rings of 64 and 65 bytes"},
        {"sizes that wrap in 32 bits", full, [](RawSegment& s) { s.Header(0xFFFFFFF0u, 0x20u); },
         "segment of 168 bytes is too small for rings of 4294967280 and 32 bytes"},
        {"own write position outside ring 2", full,
         [ring2](RawSegment& s) { s.Header(64, 64); s.Set(ring2, 64); }, "ring position out of range"},
        {"own read position outside ring 1", full,
         [](RawSegment& s) { s.Header(64, 64); s.Set(Segment::c_ring1Offset + 4, 0xFFFFFFFFu); },
         "ring position out of range"},
        {"a client attached already", full,
         [](RawSegment& s) { s.Header(64, 64); s.Set(Segment::WordAttached, Segment::AttachedClient); },
         "segment already has a client"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_name = UniqueName("hostile");
        RawSegment raw(m_name);
        ASSERT_TRUE(raw.Create(c.segmentSize));
        c.write(raw);
        Side side;
        StartClient(side);
        EXPECT_EQ(side.Take(), Strings{"State:Error; " + c.text});
        Poll();
        EXPECT_TRUE(side.Events().empty());
        Run([&]() { side.m_transp.reset(); });
    }
}

TEST_F(SharedMemTranspTest, HostileRingPositionsEndTheReaderOfThemInError)
{
    struct Case
    {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        bool serverFails;  // else the client
    };
    const std::size_t ring2 = Segment::Ring2Offset(64);
    const Case cases[] = {
        {"ring 1 read position, read by the server", Segment::c_ring1Offset + 4, 64, true},
        {"ring 2 write position, read by the server", ring2, 0xFFFFFFFFu, true},
        {"ring 1 write position, read by the client", Segment::c_ring1Offset, 1000, false},
        {"ring 2 read position, read by the client", ring2 + 4, 65, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_name = UniqueName("positions");
        ASSERT_NO_FATAL_FAILURE(Connect(64, 64));
        RawSegment raw(m_name);
        ASSERT_TRUE(raw.Attach());
        raw.Set(c.offset, c.value);
        Poll();
        Side& fails = c.serverFails ? m_srv : m_cli;
        Side& other = c.serverFails ? m_cli : m_srv;
        EXPECT_EQ(fails.Take(), Strings{"State:Error; ring position out of range"});
        Poll();
        const Strings seen = other.Take();  // its poll may have come first in the pass that failed
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.front(), "State:Disconnected; Disc by header value");
        Run([&]() {
            m_srv.m_transp.reset();
            m_cli.m_transp.reset();
        });
    }
}

namespace
{
    // A segment under the name that is not this user's own, made before any side of the transport
    // with a server's header written, so a side that took it would connect: by this user with the
    // given mode, or by another user (ProcessCap.h) who may then give it to this user.
    struct ForeignCase
    {
        const char* what;
        bool otherUser;
        int mode;
        bool givenToThisUser;
    };

    class ForeignSegment
    {
    public:
        ForeignSegment(const std::wstring& name, const ForeignCase& c)
        {
            // The key file as the segment API makes it, so that the name leads to the key.
            const QByteArray keyFile = QFile::encodeName(QSharedMemory(QString::fromStdWString(name)).nativeKey());
            const int fd = ::open(keyFile.constData(), O_CREAT | O_WRONLY, 0640);
            if (fd >= 0)
                ::close(fd);
            m_keyFile = keyFile.toStdString();
            const key_t key = ::ftok(keyFile.constData(), 'Q');
            if (key == -1)
                return;
            const uid_t self = ::geteuid();
            const auto make = [key, c, self]() {
                const int id = ::shmget(key, c_size, IPC_CREAT | IPC_EXCL | c.mode);
                void* const at = id == -1 ? reinterpret_cast<void*>(-1) : ::shmat(id, nullptr, 0);
                if (at == reinterpret_cast<void*>(-1))
                    return 1;
                QtSharedMemTransp::Segment::InitServerSegment(at, 64, 64);
                ::shmdt(at);
                if (!c.givenToThisUser)
                    return 0;
                shmid_ds ds{};
                if (::shmctl(id, IPC_STAT, &ds) != 0)
                    return 2;
                ds.shm_perm.uid = self;  // its maker stays the other user
                return ::shmctl(id, IPC_SET, &ds) == 0 ? 0 : 3;
            };
            m_made = (c.otherUser ? TestSupport::InCappedChild(make) : make()) == 0;
            m_id = m_made ? ::shmget(key, 0, 0) : -1;
        }

        ~ForeignSegment()
        {
            if (m_id != -1)
                ::shmctl(m_id, IPC_RMID, nullptr);
            ::unlink(m_keyFile.c_str());
        }

        bool Made() const { return m_made && m_id != -1; }
        int Id() const { return m_id; }

        // The segment's owner, maker and mode as the refusal names them.
        std::string Reason() const
        {
            shmid_ds ds{};
            ::shmctl(m_id, IPC_STAT, &ds);
            char mode[8];
            std::snprintf(mode, sizeof(mode), "%04o", ds.shm_perm.mode & 0777u);
            return "segment of uid " + std::to_string(ds.shm_perm.uid) + " (made by uid " +
                   std::to_string(ds.shm_perm.cuid) + ") with mode " + mode + " is not this user's own (uid " +
                   std::to_string(::geteuid()) + ", no access for others)";
        }

        static constexpr std::size_t c_size = 64 + 64 + 40;

    private:
        std::string m_keyFile;
        bool m_made = false;
        int m_id = -1;
    };
}

// Neither side uses a segment of the name that is not this user's own: each says whose it is and
// its mode, and leaves it as it was (no client marked in it, still there under the name).
TEST_F(SharedMemTranspTest, ASegmentNotThisUsersOwnIsRefusedByBothSides)
{
    const ForeignCase cases[] = {
        {"this user's, open to all", false, 0666, false},
        {"this user's, open to the group", false, 0660, false},
        {"another user's, open to all", true, 0666, false},
        {"another user's, given to this user", true, 0600, true},
    };
    for (const ForeignCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.otherUser && ::geteuid() != 0)
            continue;  // a segment of another user is made by root only
        m_name = UniqueName("foreign");
        ForeignSegment foreign(m_name, c);
        ASSERT_TRUE(foreign.Made());
        const std::string key = Narrow(m_name);

        Side client;
        StartClient(client);
        EXPECT_EQ(client.Take(), Strings{"State:Error; unable to attach to memory, name '" + key + "': " + foreign.Reason()});
        Side server;
        ServerProfile p = Profile<ServerProfile>(server);
        Call(server, [&]() { server.m_transp = CreateServer(p); });
        Settle();
        EXPECT_EQ(server.Take(), Strings{"State:Error; unable to create memory, name '" + key + "': " + foreign.Reason()});
        Run([&]() {
            client.m_transp.reset();
            server.m_transp.reset();
        });

        EXPECT_EQ(SegmentId(m_name), foreign.Id());
        EXPECT_EQ(Attachments(m_name), 0);
        void* const at = ::shmat(foreign.Id(), nullptr, SHM_RDONLY);
        ASSERT_NE(at, reinterpret_cast<void*>(-1));
        EXPECT_EQ(Segment::Load(at, Segment::WordAttached), 0u);
        ::shmdt(at);
    }
}

// The server's segment is this user's alone (owner and maker, mode 0600), and a client takes it.
TEST_F(SharedMemTranspTest, TheServersSegmentIsThisUsersAlone)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    shmid_ds ds{};
    ASSERT_EQ(0, ::shmctl(SegmentId(m_name), IPC_STAT, &ds));
    EXPECT_EQ(ds.shm_perm.uid, ::geteuid());
    EXPECT_EQ(ds.shm_perm.cuid, ::geteuid());
    EXPECT_EQ(ds.shm_perm.mode & 0777u, 0600u);
}

// A user who may not read another user's segment still learns whose it is and its mode, from the
// system's list of segments.
TEST(SegmentAccessTest, ASegmentThisUserMayNotReadIsNamedFromTheSystemsList)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a segment of another user is made by root only";
    const int id = ::shmget(IPC_PRIVATE, 64, IPC_CREAT | 0600);
    ASSERT_NE(-1, id);
    const unsigned user = TestSupport::OwnCapUser(::getpid());
    const int result = TestSupport::InCappedChild([id, user]() {
        shmid_ds ds{};
        if (::shmctl(id, IPC_STAT, &ds) == 0)
            return 10;  // readable: the list is not what names it
        const std::wstring expected = L"segment of uid 0 (made by uid 0) with mode 0600 is not this user's own (uid " +
                                      std::to_wstring(user) + L", no access for others)";
        return QtSharedMemTransp::SegmentAccess::WhyNotOwn(id) == expected ? 0 : 11;
    });
    ::shmctl(id, IPC_RMID, nullptr);
    EXPECT_EQ(0, result);
}

TEST(SharedMemTranspDeathTest, AnEmptyNameIsFatal)
{
    iCore::MsgThread thread("ShmDeath");
    EXPECT_DEATH(iCoreTest::OnThread(thread, []() { CreateServer(ServerProfile()); }), "!name.isEmpty\\(\\)");
}

TEST(SharedMemEventTest, KindsComeInTheirOrderAndStatesHaveTheirNames)
{
    struct Kind : boost::static_visitor<std::string>
    {
        std::string operator()(const Event::None&) const { return "None"; }
        std::string operator()(const Event::StateChanged&) const { return "StateChanged"; }
        std::string operator()(const Event::SendBuffEmpty&) const { return "SendBuffEmpty"; }
        std::string operator()(const Event::Data& d) const { return "Data:" + Text(d.data); }
    };
    const Event events[] = {Event(), Event::StateChanged(), Event::SendBuffEmpty(), Event::Data{Bytes("ab")}};
    const char* const kinds[] = {"None", "StateChanged", "SendBuffEmpty", "Data:ab"};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(events[i].which(), i);
        EXPECT_EQ(boost::apply_visitor(Kind(), events[i]), kinds[i]);
    }

    EXPECT_STREQ(StateName(Status::Initial), "Initial");
    EXPECT_STREQ(StateName(Status::Connected), "Connected");
    EXPECT_STREQ(StateName(Status::Disconnected), "Disconnected");
    EXPECT_STREQ(StateName(Status::Error), "Error");
    EXPECT_STREQ(StateName(static_cast<Status::State>(4)), "");
}
