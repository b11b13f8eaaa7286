// The driver goes, as at process exit, while the owner of its transport (a client object on a
// message thread of its own, as the bridge is) keeps sending: nothing the driver frees is read
// again, by the host or by the owner; the host's writes under way are waited for, and what the
// host holds stays readable until it finishes the writes. And a host call that does not return
// holds the exit only so long.
#include "VMware/Client/DriverTestFixture.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VdiCommon/ClientThread.h"
#include "iCore/MsgObject.h"

using namespace DriverTest;

namespace
{
    using Events = std::vector<std::string>;

    // What the sender and the test share; any thread.
    struct SenderRecord
    {
        std::atomic<std::uint64_t> m_sent{0};
        std::atomic<std::uint64_t> m_results{0};
    };

    // The transport's owner on a message thread that owns it: once connected it sends packet after
    // packet, each from a message of its own, while fewer than 'window' wait for their result (a
    // result lets it go on).
    class Sender : public iCore::MsgObject, public VdiCommon::ILowLevelTransportEvents
    {
    public:
        Sender(iCore::MsgThread& thread, std::size_t window, SenderRecord& record)
            : iCore::MsgObject(thread, OwnedByThread), m_window(window), m_record(record)
        {
            m_transport = VMware::Client::CreateLowLevelTransport(thread, m_log, *this);
            m_transport->Start();
        }

        ~Sender() override { m_transport.reset(); }

        void OnConnected(bool connected, std::size_t) override
        {
            if (connected)
                SendNext();
        }

        void OnDataRecv(const Utils::ByteArray&) override {}

    private:
        void SendNext()
        {
            if (m_waiting >= m_window || m_sending)
                return;
            const std::vector<std::uint8_t> bytes =
                HostEmu::MakePacket(1600, static_cast<std::uint32_t>(m_record.m_sent.load()));
            ++m_waiting;
            ++m_record.m_sent;
            m_transport->SendPacket(Utils::ByteArray(bytes.data(), bytes.size()),
                                    [this](const VdiCommon::SendDataRes&) { OnResult(); });
            m_sending = true;
            PutFunctor([this]() {
                m_sending = false;
                SendNext();
            });
        }

        void OnResult()
        {
            --m_waiting;
            ++m_record.m_results;
            SendNext();
        }

        BvLogV2::Log m_log{BvLogV2::RootNode(), "Sender"};
        const std::size_t m_window;
        SenderRecord& m_record;
        std::unique_ptr<VdiCommon::ILowLevelTransport> m_transport;
        std::size_t m_waiting = 0;
        bool m_sending = false;  // the next send's message is on its way
    };

    // A client object that notes when the driver destroys it.
    class Marker : public Utils::IVirtualDestroy
    {
    public:
        explicit Marker(std::function<void ()> onGone) : m_onGone(std::move(onGone)) {}
        ~Marker() override { m_onGone(); }

    private:
        std::function<void ()> m_onGone;
    };

    struct ExitCase
    {
        const char* m_name;
        HostEmu::WriteMode m_writes;
        std::size_t m_completeLag;
        std::size_t m_window;  // the sender's
    };

    void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.m_name; }

    class DriverExitTest : public DriverFixture
    {
    protected:
        HostEmu::Host& StartWith(HostEmu::WriteMode writes, std::size_t completeLag = 0)
        {
            HostEmu::HostConfig config;
            config.writes = writes;
            config.completeLag = completeLag;
            HostEmu::Host& host = StartDriver(config);
            host.Connect("srv");
            return host;
        }

        // The sender, as a client object of the driver on a thread of its own.
        void StartSender(std::size_t window)
        {
            VMware::Client::AddClientObject(VdiCommon::StartClientThread(
                "Sender", [this, window](iCore::MsgThread& thread) { new Sender(thread, window, m_record); }));
        }

        // The host finishes every write it still holds, as it reports them after the module went:
        // it reads each write's bytes then (counted when they changed since the write).
        void HostFinishesAll(HostEmu::Host& host)
        {
            if (host.Config().writes == HostEmu::WriteMode::Hold)
                host.FinishWrites(static_cast<std::size_t>(-1), CHANNEL_EVENT_WRITE_COMPLETE, false);
            host.Settle();
        }

        SenderRecord m_record;
    };

    class DriverExitWhileSendingTest : public DriverExitTest, public ::testing::WithParamInterface<ExitCase>
    {
    };

    // The exit comes while writes wait at the host and the sender goes on: every write the host
    // finishes afterwards still has the bytes that were written.
    TEST_P(DriverExitWhileSendingTest, TheHostReadsEveryWriteUnchangedAfterTheDriverWent)
    {
        const ExitCase& c = GetParam();
        HostEmu::Host& host = StartWith(c.m_writes, c.m_completeLag);
        StartSender(c.m_window);
        ASSERT_TRUE(host.WaitWrites(64, TestSupport::c_waitLimit));

        VMware::Client::DestroyDriverInstance();
        const std::uint64_t sent = m_record.m_sent.load();
        const std::uint64_t writes = host.Counter("write_calls");
        HostFinishesAll(host);

        EXPECT_EQ(0u, host.Counter("write_changed_before_completion"));
        EXPECT_EQ(writes, host.Counter("completed") + host.Counter("cancelled"));
        EXPECT_LE(writes, sent);
        EXPECT_EQ(0u, m_log.Count("ll queue is full")) << m_log.All();
        EXPECT_EQ(0u, m_log.Count("|Error|")) << m_log.All();
    }

    INSTANTIATE_TEST_SUITE_P(Hosts, DriverExitWhileSendingTest,
                             ::testing::Values(ExitCase{"HostHoldsWrites", HostEmu::WriteMode::Hold, 0, 900},
                                               ExitCase{"HostCompletesWrites", HostEmu::WriteMode::Complete, 0, 64},
                                               ExitCase{"HostCompletesLate", HostEmu::WriteMode::Complete, 48, 64}),
                             [](const auto& info) { return std::string(info.param.m_name); });

    // The exit comes while the sender's thread is inside the host's write call: the driver waits
    // for that call before it stops its client objects, and the packet stays readable for the host
    // until it finishes the write.
    TEST_F(DriverExitTest, AWriteUnderWayIsWaitedForAndItsBytesStayForTheHost)
    {
        HostEmu::Host& host = StartWith(HostEmu::WriteMode::Hold);
        std::mutex mutex;
        Events order;
        const auto note = [&](const std::string& what) {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(what);
        };
        std::atomic<bool> markerGone{false};
        TestSupport::Gate inWrite;
        host.SetWriteTap([&]() {
            inWrite.Open();
            // Inside the write until the driver's exit waits for it (or has gone past it).
            EXPECT_TRUE(TestSupport::WaitFor([&]() {
                return m_log.Count("Closing: waiting for 1 host calls under way") == 1 || markerGone.load();
            }));
            note("write returned");
        });
        StartSender(1);
        VMware::Client::AddClientObject(std::make_unique<Marker>([&]() {
            markerGone = true;
            note("client objects destroyed");
        }));
        ASSERT_TRUE(inWrite.Wait());

        VMware::Client::DestroyDriverInstance();
        host.SetWriteTap(nullptr);
        HostFinishesAll(host);

        EXPECT_EQ((Events{"write returned", "client objects destroyed"}), order);
        EXPECT_EQ(1u, host.Counter("write_calls"));
        EXPECT_EQ(1u, host.Counter("completed"));
        EXPECT_EQ(0u, host.Counter("write_changed_before_completion"));
        EXPECT_TRUE(m_log.InOrder({"R.WtsAdapter|Info|Closing: waiting for 1 host calls under way",
                                   "R.DriverCore.ClientObjects|Warning|DriverCore delayed cleanup for 2 obj:",
                                   "R.DriverCore|Warning|Send data list isn't empty"}))
            << m_log.All();
    }

    // A host thread stays inside a callback (its open call does not return): the exit waits for
    // it only as long as told, says so, and lets the driver go without destroying it; the call
    // then finishes in a whole driver. In a process of its own: the driver let go stays in it.
    TEST(DriverExitDeathTest, AHostCallThatDoesNotReturnHoldsTheExitOnlySoLong)
    {
        EXPECT_EXIT(
            {
                TestSupport::RootLogCapture log;
                HostEmu::Host& host = HostEmu::Host::Create({});
                if (!VMware::Client::InitDriverInstance(VdiCommon::WtsChannelEntry{*host.PlainTable()}))
                    std::_Exit(3);
                TestSupport::Gate inOpen;
                TestSupport::Gate release;
                host.SetOpenHook([&]() {
                    inOpen.Open();
                    release.Wait();
                });
                HostEmu::HostThread caller("Caller");
                caller.Post([&]() { host.Connect("srv"); });
                if (!inOpen.Wait())
                    std::_Exit(4);

                VMware::Client::DestroyDriverInstance(std::chrono::milliseconds(1));
                const bool stillInOpen = !release.IsOpen();
                release.Open();
                caller.Stop();

                const bool ok =
                    stillInOpen && !VMware::Client::DriverInstanceExists() &&
                    log.InOrder({"R.WtsAdapter|Info|Closing: waiting for 1 host calls under way",
                                 "R.WtsAdapter|Error|Closing: a host call did not return within 0.001 s",
                                 "R.DriverCore|Info|ConnectionEventProc VirtualChannelOpen 'BvHbVCh' OK, server: srv",
                                 "R.DriverCore|Info|Connection happened before listener connected"}) &&
                    log.Count("DriverCore delayed cleanup") == 0;
                if (!ok)
                {
                    std::fprintf(stderr, "still in open: %d\n%s\n", stillInOpen, log.All().c_str());
                    std::_Exit(1);
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
