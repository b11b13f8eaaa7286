// The start-up's client objects kept by the driver: destroyed newest first by the host's
// disconnect on the entry thread (on another once that one has ended), once; or late at process
// exit with the warning.
#include "VMware/Client/DriverTestFixture.h"

#include <thread>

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
