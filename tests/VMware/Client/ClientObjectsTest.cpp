// The start-up's client objects kept by the driver: destroyed newest first by the host's
// disconnect on the entry thread (on another once that one has ended), once; or late at process
// exit with the warning.
#include "VMware/Client/DriverTestFixture.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "VdiCommon/ClientThread.h"
#include "VdiCommon/WtsEntryAdapter.h"
#include "iCore/MsgThreadFn.h"

using namespace DriverTest;

namespace ClientObjectsTestTypes
{
    // Appends its name to a shared list when it goes.
    class Recorder : public Utils::IVirtualDestroy
    {
    public:
        Recorder(std::vector<std::string>& gone, std::string name) : m_gone(gone), m_name(std::move(name)) {}
        ~Recorder() override { m_gone.push_back(m_name); }

    private:
        std::vector<std::string>& m_gone;
        std::string m_name;
    };

    class Other : public Recorder
    {
        using Recorder::Recorder;
    };
}

namespace
{
    using ClientObjectsTestTypes::Other;
    using ClientObjectsTestTypes::Recorder;
    using Names = std::vector<std::string>;

    class ClientObjectsTest : public DriverFixture
    {
    protected:
        void AddThree()
        {
            for (const char* name : {"first", "second"})
                VMware::Client::AddClientObject(std::make_unique<Recorder>(m_gone, name));
            VMware::Client::AddClientObject(std::make_unique<Other>(m_gone, "third"));
        }

        Names m_gone;
    };

    TEST_F(ClientObjectsTest, DisconnectDestroysThemNewestFirstOnce)
    {
        HostEmu::HostConfig config;
        config.writes = HostEmu::WriteMode::Hold;
        HostEmu::Host& host = StartConnected(config);
        Send(Bytes(8, 1), "pending");
        AddThree();

        host.Disconnect();
        EXPECT_EQ((Names{"third", "second", "first"}), m_gone);
        host.Disconnect();
        Settle();

        EXPECT_EQ(3u, m_gone.size());
        EXPECT_TRUE(m_log.InOrder({"R.DriverCore|Info|ConnectionEventProc Disconnected",
                                   "R.DriverCore|Warning|Send data list isn't empty",
                                   "R.DriverCore|Info|ConnectionEventProc Disconnected",
                                   "R.DriverCore.ClientObjects|Warning|multiple clear"}))
            << m_log.All();
        EXPECT_EQ(1u, m_log.Count("multiple clear"));
        EXPECT_EQ((std::vector<std::string>{"Connected:1:1600", "Connected:0:0", "Connected:0:0"}), m_owner->Events());
    }

    TEST_F(ClientObjectsTest, ExitWithoutDisconnectCleansUpLateNewestFirst)
    {
        StartDriver();
        AddThree();

        VMware::Client::DestroyDriverInstance();

        EXPECT_EQ((Names{"third", "second", "first"}), m_gone);
        EXPECT_EQ(1u, m_log.Count("R.DriverCore.ClientObjects|Warning|DriverCore delayed cleanup for 3 obj:\n"
                                  "ClientObjectsTestTypes::Recorder\nClientObjectsTestTypes::Recorder\n"
                                  "ClientObjectsTestTypes::Other"))
            << m_log.All();
    }

    // At process exit the objects go on the exiting thread, whichever that is.
    TEST_F(ClientObjectsTest, LateCleanupRunsOnAnyThread)
    {
        StartDriver();
        AddThree();

        std::thread exiting([]() { VMware::Client::DestroyDriverInstance(); });
        exiting.join();

        EXPECT_EQ(3u, m_gone.size());
    }

    // The host called the entry on a thread of its own that has ended since: it can only report the
    // disconnect on another, where the objects go.
    TEST_F(ClientObjectsTest, AfterTheEntryThreadEndedTheDisconnectOnAnotherDestroysThem)
    {
        HostEmu::Host& host = StartDriver();
        std::thread entry([this]() { AddThree(); });
        entry.join();

        host.Disconnect();

        EXPECT_EQ((Names{"third", "second", "first"}), m_gone);
        EXPECT_EQ(1u, m_log.Count("R.DriverCore.ClientObjects|Warning|clear on another thread: the entry's thread "
                                  "has ended"))
            << m_log.All();
    }

    TEST_F(ClientObjectsTest, DisconnectWithoutObjectsOnAnyThreadIsFine)
    {
        HostEmu::Host& host = StartDriver();
        std::thread other([&]() { host.Disconnect(); });
        other.join();

        EXPECT_EQ(1u, m_log.Count("ConnectionEventProc Disconnected"));
    }

    // A handler that blocks its message thread until opened, or for a minute (so that a stop that
    // waits without limit ends the test by failing it instead of hanging it). Kept for good: the
    // let-go thread may wait in it until the process ends.
    struct StuckGate
    {
        std::mutex mutex;
        std::condition_variable cond;
        bool open = false;
        std::promise<void> entered;

        void Block()
        {
            entered.set_value();
            std::unique_lock<std::mutex> lock(mutex);
            cond.wait_for(lock, std::chrono::minutes(1), [this]() { return open; });
        }
    };

    struct StuckCase
    {
        const char* name;
        bool disconnect;  // the host's disconnect lets the thread go (else the exit's clean-up)
    };

    void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

    class ClientObjectsStuckThreadTest : public ClientObjectsTest, public ::testing::WithParamInterface<StuckCase>
    {
    };

    const StuckCase c_stuckCases[] = {{"AtExit", false}, {"AtDisconnect", true}};

    // The client mode's thread stuck in a handler: the exit's clean-up (or the host's disconnect)
    // ends by its deadline, lets the thread go with an error naming it, destroys what is newer than
    // it and keeps what is older, and the driver the thread may reach.
    TEST_P(ClientObjectsStuckThreadTest, TheStopEndsByItsDeadlineAndKeepsWhatTheThreadTouches)
    {
        const StuckCase& c = GetParam();
        HostEmu::Host& host = StartDriver();
        auto* const gate = new StuckGate;  // never destroyed: the thread may block in it for good
        VMware::Client::AddClientObject(std::make_unique<Recorder>(m_gone, "older"));
        VMware::Client::AddClientObject(VdiCommon::StartClientThread("Bridge", [gate](iCore::MsgThread& thread) {
            iCore::MsgThreadFn(thread, [gate]() { gate->Block(); });
        }));
        VMware::Client::AddClientObject(std::make_unique<Recorder>(m_gone, "newer"));
        gate->entered.get_future().wait();
        constexpr auto c_limit = std::chrono::milliseconds(100);

        const auto start = std::chrono::steady_clock::now();
        if (c.disconnect)
        {
            VMware::Client::SetDisconnectStopLimit(c_limit);
            host.Disconnect();
        }
        VMware::Client::DestroyDriverInstance(c.disconnect ? VdiCommon::WtsEntryAdapter::c_closeWaitLimit : c_limit);
        const auto spent = std::chrono::steady_clock::now() - start;

        EXPECT_LT(spent, std::chrono::seconds(30));  // a guard: the gate opens by itself after a minute
        EXPECT_EQ((Names{"newer"}), m_gone);
        // (Without the log's root: a driver let go by an earlier case keeps its name taken.)
        EXPECT_EQ(1u, m_log.Count("ClientObjects|Error|Thread 'Bridge' did not stop within "))
            << m_log.All();
        EXPECT_EQ(1u, m_log.Count("ms: it is let go with the 1 objects made before it")) << m_log.All();
        EXPECT_FALSE(VMware::Client::DriverInstanceExists());
    }

    INSTANTIATE_TEST_SUITE_P(Stops, ClientObjectsStuckThreadTest, ::testing::ValuesIn(c_stuckCases),
                             [](const auto& info) { return std::string(info.param.name); });

    TEST(ClientObjectsDeathTest, AddingAfterTheClearIsFatal)
    {
        EXPECT_DEATH(
            {
                HostEmu::Host& host = HostEmu::Host::Create({});
                VMware::Client::InitDriverInstance(VdiCommon::WtsChannelEntry{*host.PlainTable()});
                host.Disconnect();
                VMware::Client::AddClientObject(std::make_unique<Utils::IVirtualDestroy>());
            },
            "!m_cleared");
    }

    TEST(ClientObjectsDeathTest, DisconnectOnAnotherThreadThanTheEntrysIsFatal)
    {
        EXPECT_DEATH(
            {
                HostEmu::Host& host = HostEmu::Host::Create({});
                VMware::Client::InitDriverInstance(VdiCommon::WtsChannelEntry{*host.PlainTable()});
                VMware::Client::AddClientObject(std::make_unique<Utils::IVirtualDestroy>());
                std::thread other([&]() { host.Disconnect(); });
                other.join();
            },
            "Current\\(\\)");
    }

    TEST(ClientObjectsDeathTest, WithoutADriverIsFatal)
    {
        EXPECT_DEATH(VMware::Client::AddClientObject(std::make_unique<Utils::IVirtualDestroy>()), "g_core");
    }
}
