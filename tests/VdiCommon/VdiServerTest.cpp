// The agent-side transport against a scripted channel, its 50 ms polls driven by the test's tick:
// creation, the driver's states and records, opening, reading, closing and opening again, sends
// and their posted results, the statistics, the bound on received packets, broken contracts.
#include <gtest/gtest.h>

#include <functional>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "TestSupport/LlTransportOwner.h"
#include "TestSupport/RootLogCapture.h"
#include "VdiCommon/FakeChannel.h"
#include "VdiCommon/VdiServer.h"
#include "iCore/TimerThread.h"

using namespace VdiServerFake;
using Events = std::vector<std::string>;
using VdiCommon::SendDataRes;

namespace
{
    // The tests match this name in full. m_parentLog supplies the part up to VdiSrv and the
    // transport adds the rest, so renaming either log breaks the record checks.
    const std::string c_driverLog = "R.VdiSrv.VdiVirtChImpl.Driver";

    Utils::ByteArray Bytes(const std::string& s) { return Utils::ByteArray(s); }

    class VdiServerTest : public ::testing::Test
    {
    protected:
        // Runs before any member is destroyed, so the transport still goes away on its owner's
        // thread with the channel and log alive. After a test that called Destroy itself this does
        // nothing, since m_owner is then null.
        ~VdiServerTest() override { Destroy(); }

        VdiCommon::VdiServerEnv Env(bool withInfo)
        {
            // Dereferences m_owner, so the owner must exist before Env is called, even where no
            // transport is wanted.
            VdiCommon::VdiServerEnv env{m_thread, m_parentLog, *m_owner, {}, m_channel.CreateFn()};
            // withInfo is captured by value because the callback outlives this call.
            env.m_getVdiInfoCallback = [withInfo]() {
                return withInfo ? boost::make_optional(VdiCommon::VdiInfo{L"test"}) : boost::none;
            };
            return env;
        }

        void Create(bool withInfo = true)
        {
            // The owner is stored first because Env needs it. The lambda captures locals by
            // reference, which relies on Run returning only after the function has run.
            Run([&]() {
                m_owner = std::make_unique<Owner>(m_thread);
                m_owner->m_transport = VdiCommon::CreateLowLevelTransport(Env(withInfo));
            });
        }

        // Start, and wait until the driver's first poll is armed.
        void Start()
        {
            iCore::TimerThread& timers = m_thread.GetTimerThread();
            // Counted before Start, so that growth of the list shows the poll timer was added. If
            // the tick advanced before the timer was armed, the poll would fall due 50 ms later
            // than the test expects.
            const std::size_t armed = timers.ListSnapshot().size();
            Run([&]() { m_owner->m_transport->Start(); });
            ASSERT_TRUE(iCoreTest::WaitFor([&]() { return timers.ListSnapshot().size() > armed; }));
        }

        void CreateAndStart()
        {
            Create();
            ASSERT_TRUE(m_owner->m_transport);
            Start();
        }

        void Destroy()
        {
            // The transport was given a reference to the owner, so it goes first. Afterwards
            // m_owner is null, which is why tests read their events before calling Destroy.
            Run([&]() {
                if (m_owner)
                    m_owner->m_transport.reset();
                m_owner.reset();
            });
        }

        // One poll interval passes, 'count' times; each poll runs on the driver's thread, and what
        // it posted on the owner's thread (unless the owner's thread is held).
        void Tick(int count = 1, bool ownerToo = true)
        {
            for (int i = 0; i < count; ++i)
            {
                // The order follows the data: time moves, the timer pass makes the poll due, the
                // driver's thread runs it, then the owner's thread takes what was posted. Flushing
                // the owner first would leave this poll's events for the next tick.
                m_tick.Advance(c_pollMs);
                ASSERT_TRUE(iCoreTest::TimerPass(m_thread));
                // Every first poll opens: from then on the driver's thread is known.
                ASSERT_TRUE(iCoreTest::WaitFor([&]() { return m_channel.DriverThread() != nullptr; }));
                iCoreTest::Flush(*m_channel.DriverThread());
                if (ownerToo)
                    iCoreTest::Flush(m_thread);
            }
        }

        // Lets messages go back and forth between the owner's and the driver's thread.
        void Settle()
        {
            // One round brings a result back to the owner. A send made while handling that result,
            // as with m_resendOnFirstResult, needs a further round for its own result.
            for (int i = 0; i < 3; ++i)
            {
                // Null until the first poll has tried to open; until then only the owner's thread
                // is flushed.
                if (iCore::MsgThread* driver = m_channel.DriverThread())
                    iCoreTest::Flush(*driver);
                iCoreTest::Flush(m_thread);
            }
        }

        void Send(const Utils::ByteArray& data, const std::string& tag)
        {
            Run([&]() { m_owner->Send(data, tag); });
        }

        void Run(const std::function<void ()>& fn) { iCoreTest::OnThread(m_thread, fn); }

        std::string DriverRecord(const std::string& text) const { return c_driverLog + "|Info|" + text; }

        using Owner = TestSupport::LlTransportOwner;
        static constexpr std::uint32_t c_pollMs = 50;

        // Members are destroyed in reverse order, so the clock outlives the channel built on it,
        // and the log capture outlives the thread and the parent log.
        iCoreTest::FakeTick m_tick{100000};
        TestSupport::RootLogCapture m_log;
        BvLogV2::Log m_parentLog{BvLogV2::RootNode(), "VdiSrv"};
        iCore::MsgThread m_thread{"Owner"};
        FakeChannel m_channel{m_tick};
        std::unique_ptr<Owner> m_owner;
    };
}

TEST_F(VdiServerTest, NoVdiInfoGivesNoTransportAndNoRecord)
{
    m_log.Clear();  // the parent log's own creation
    Create(false);

    EXPECT_FALSE(m_owner->m_transport);
    EXPECT_EQ(0u, m_log.Count("R.VdiSrv")) << m_log.All();
    EXPECT_EQ(0, m_channel.Opens());
}

TEST_F(VdiServerTest, NullHandleKeepsTryingEveryPollAndCountsEachTry)
{
    // Each open try takes 4 ms of fake time and none is queued to succeed, so three polls give the
    // sum of 12 ms and count of 3 checked below.
    m_channel.SetCallCost(4);
    CreateAndStart();
    Tick(3);
    EXPECT_TRUE(m_owner->Events().empty());
    // The statistics are logged on destruction, so the events are checked before this and the
    // records after it.
    Destroy();

    EXPECT_EQ(3, m_channel.Opens());
    // The text without states matches any change, so a count of one shows that repeated failures
    // log nothing new.
    EXPECT_EQ(1u, m_log.Count(DriverRecord("State changed: ")));
    EXPECT_EQ(1u, m_log.Count(DriverRecord("State changed: Unknown -> NoHandle")));
    EXPECT_EQ(0, m_channel.DriverThreadName().rfind("VdiSrvMsgThread", 0));
    EXPECT_EQ(c_driverLog, m_channel.OpenLog());
    EXPECT_TRUE(m_log.InOrder(
        {DriverRecord("Try connect stats: Avg 4 ms; min 4 ms; max 4 ms; last 4 ms; sum 12 ms, cnt 3"),
         DriverRecord("Read channel stats: N/A")}));
}

TEST_F(VdiServerTest, ChannelOpensDeliversPacketsClosesAndOpensAgain)
{
    const Utils::ByteArray packet = Bytes("abc");
    m_channel.QueueOpen(1600);
    m_channel.QueueRead(ReadResult::c_data, packet);
    m_channel.QueueRead(ReadResult::c_data, Utils::ByteArray(std::size_t(0)));  // empty
    m_channel.QueueRead(ReadResult::c_data);                                    // null
    // The result code decides, not the payload: these three bytes must not reach the owner.
    m_channel.QueueRead(7, Bytes("xyz"));                                       // nothing happened
    m_channel.QueueRead(ReadResult::c_closed);
    CreateAndStart();

    Tick();  // opens
    EXPECT_EQ(0, m_channel.Reads());  // no read in the poll that opened
    // One read per poll: five ticks use up the five queued results, and only the first yields a
    // Data event.
    Tick(5);
    EXPECT_EQ((Events{"Connected:1:1600", "Data:3", "Connected:0:0"}), m_owner->Events());
    EXPECT_EQ(1, m_channel.Closes());

    Tick();  // the open fails
    m_channel.QueueOpen(800);
    Tick();  // opens again
    EXPECT_EQ((Events{"Connected:1:1600", "Data:3", "Connected:0:0", "Connected:1:800"}), m_owner->Events());
    EXPECT_EQ(packet.GetData(), m_owner->Packets().at(0).GetData());  // handed on, not copied
    // Even when the first open succeeds, the driver passes through NoHandle on its way from
    // Unknown to Connected.
    EXPECT_TRUE(m_log.InOrder({DriverRecord("State changed: Unknown -> NoHandle"), DriverRecord("Channel connected"),
                               DriverRecord("State changed: NoHandle -> Connected"),
                               DriverRecord("State changed: Connected -> NoHandle"), DriverRecord("Channel closed"),
                               DriverRecord("Channel connected"), DriverRecord("State changed: NoHandle -> Connected")}));

    Destroy();  // closes the open channel
    EXPECT_EQ(2, m_channel.Closes());
    // The opens are the one with 1600, the failed one and the one with 800. The try statistics
    // count successes and failures alike.
    EXPECT_EQ(3, m_channel.Opens());
    EXPECT_EQ(1u, m_log.Count(DriverRecord("Try connect stats: Avg 0 ms; min 0 ms; max 0 ms; last 0 ms; sum 0 ms, cnt 3")));
    // All five reads count, including the empty, null and closed ones. The second connection adds
    // none, as no poll follows its opening.
    EXPECT_EQ(1u, m_log.Count(DriverRecord("Read channel stats: Avg 0 ms; min 0 ms; max 0 ms; last 0 ms; sum 0 ms, cnt 5")));
}

TEST_F(VdiServerTest, DestroyedBeforeAnyPollLogsNoStatistics)
{
    CreateAndStart();
    Destroy();

    EXPECT_EQ(0, m_channel.Opens());
    EXPECT_TRUE(m_log.InOrder({DriverRecord("Try connect stats: N/A"), DriverRecord("Read channel stats: N/A")}));
}

TEST_F(VdiServerTest, SendsBeforeStartOrWithoutAChannelFailFromAMessageOfTheirOwn)
{
    Create();
    // Starts at 1 so that the later check for 0 also proves the lambda ran. Send must not report
    // its result from inside the call.
    std::size_t duringCall = 1;
    Run([&]() {
        m_owner->Send(Bytes("a"), "a");
        duringCall = m_owner->Events().size();
    });
    Settle();
    EXPECT_EQ(0u, duringCall);
    EXPECT_EQ((Events{"Result:Failed:a"}), m_owner->Events());

    Start();
    Tick();  // the open fails
    Send(Bytes("b"), "b");
    Settle();
    EXPECT_EQ((Events{"Result:Failed:a", "Result:Failed:b"}), m_owner->Events());
    EXPECT_TRUE(m_channel.Written().empty());
}

TEST_F(VdiServerTest, SendsOnAnOpenChannelWriteTheSameBytesAndReportInOrder)
{
    m_channel.QueueOpen(1600);
    // Three results serve x, y and z. The resend finds the queue used up and gets Ok.
    m_channel.QueueWriteResult(SendDataRes::Ok);
    m_channel.QueueWriteResult(SendDataRes::TryLater);
    m_channel.QueueWriteResult(SendDataRes::RemoteNotReady);
    CreateAndStart();
    Tick();
    const Utils::ByteArray x = Bytes("x");
    m_owner->m_resendOnFirstResult = "again";

    // All four sends share one owner-thread call, so no result is handled before the last send is
    // made. That puts the result of the resend after the other four.
    Run([&]() {
        m_owner->Send(x, "x");
        m_owner->Send(Bytes("y"), "y");
        m_owner->Send(Bytes("z"), "z");
        m_owner->Send(Utils::ByteArray(), "empty");
    });
    Settle();

    EXPECT_EQ((Events{"Connected:1:1600", "Result:Ok:x", "Result:TryLater:y", "Result:RemoteNotReady:z",
                      "Result:Failed:empty", "Result:Ok:again"}),
              m_owner->Events());
    const std::vector<Utils::ByteArray> written = m_channel.Written();
    // The four writes are x, y, z and the resend; the empty array fails without reaching the
    // channel.
    ASSERT_EQ(4u, written.size());
    EXPECT_EQ(x.GetData(), written[0].GetData());  // handed on, not copied
}

TEST_F(VdiServerTest, ResultsOfSendsStillQueuedAtDestructionAreDropped)
{
    m_channel.QueueOpen(1600);
    CreateAndStart();
    Tick();

    // Sending and destroying in one call leaves the owner's thread no chance to handle the result
    // in between.
    Run([&]() {
        m_owner->Send(Bytes("late"), "late");
        m_owner->m_transport.reset();
    });
    iCoreTest::Flush(m_thread);

    EXPECT_EQ((Events{"Connected:1:1600"}), m_owner->Events());
    EXPECT_EQ(1, m_channel.Closes());
}

// Received packets waiting for a busy owner hold reading back; nothing is lost.
struct BacklogCase
{
    std::size_t packetSize;
    int readsUntilHeld;
};

class VdiServerBacklogTest : public VdiServerTest, public ::testing::WithParamInterface<BacklogCase>
{
};

TEST_P(VdiServerBacklogTest, ReadingPausesWhileTheOwnerHasNotTakenTheBacklog)
{
    const BacklogCase c = GetParam();
    m_channel.QueueOpen(1600);
    m_channel.ReadForever(c.packetSize);
    TestSupport::Gate busy;
    CreateAndStart();
    Tick();
    // Set only after the opening tick, so the Connected event is already handled and the packets
    // are what meets the gate.
    m_owner->m_block = &busy;

    // The owner's thread is held, so flushing it here would hang. The three extra polls show that
    // reading stays paused, with a single warning.
    Tick(c.readsUntilHeld + 3, false);
    EXPECT_EQ(c.readsUntilHeld, m_channel.Reads());
    EXPECT_EQ(1u, m_log.Count(c_driverLog + "|Warning|Channel read paused: "));

    busy.Open();
    iCoreTest::Flush(m_thread);
    // The backlog is drained, so this poll reads exactly one more packet.
    Tick();
    EXPECT_EQ(c.readsUntilHeld + 1, m_channel.Reads());
    EXPECT_EQ(1u, m_log.Count(DriverRecord("Channel read resumed")));
    EXPECT_EQ(static_cast<std::size_t>(m_channel.Reads()), m_owner->CountEvents("Data:"));
}

// One-byte packets stop at 64 by count. Packets of 1 MiB stop after 4, so the size bound lies
// above 3 MiB and at most at 4 MiB. With 3 MiB packets one is still below it, so a second is read
// and the total reaches 6 MiB: the bound is checked before a read and can be overshot by a packet.
INSTANTIATE_TEST_SUITE_P(Bounds, VdiServerBacklogTest,
                         ::testing::Values(BacklogCase{1, 64}, BacklogCase{1024 * 1024, 4},
                                           BacklogCase{3 * 1024 * 1024, 2}));

using VdiServerDeathTest = VdiServerTest;

// GoogleTest runs suites whose names end in DeathTest ahead of the others. Each death statement
// runs in a child process, so its changes to the fixture do not reach the parent.
TEST_F(VdiServerDeathTest, BrokenContractsAreFatal)
{
    Run([&]() { m_owner = std::make_unique<Owner>(m_thread); });
    VdiCommon::VdiServerEnv noInfo = Env(true);
    noInfo.m_getVdiInfoCallback.clear();
    EXPECT_DEATH(VdiCommon::CreateLowLevelTransport(noInfo), "m_getVdiInfoCallback");
    VdiCommon::VdiServerEnv noCreate = Env(true);
    noCreate.m_createHandleCallback.clear();
    EXPECT_DEATH(VdiCommon::CreateLowLevelTransport(noCreate), "m_createHandleCallback");
    Destroy();

    // The first Start succeeds; the second finds a runner already present and dies.
    EXPECT_DEATH(
        {
            CreateAndStart();
            Start();
        },
        "!m_runner");
    // The buffer length is known only once a poll opens the channel, so the child needs a tick to
    // reach the check.
    EXPECT_DEATH(
        {
            m_channel.QueueOpen(0);
            CreateAndStart();
            Tick();
        },
        "buffLen > 0");
}
