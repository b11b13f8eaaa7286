// The plug-in bridge on its own thread between scripted transports: a server and a module for
// each channel session, the relay both ways, the module's restarts within the limit and the
// limit's restoration after its time-out (test tick), a server that cannot listen, the order in
// which things go, the module held while the channel's backlog is full; and the network thread outliving the bridge while a later user holds it.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "BvNet/HostAddr.h"
#include "BvNet/IUdpSocketToUser.h"
#include "BvNet/NetThread.h"
#include "BvNet/UdpSocket.h"
#include "TestSupport/FreshProcess.h"
#include "TestSupport/RootLogCapture.h"
#include "Utils/ByteArray.h"
#include "VdiCommon/PluginBridge/PluginBridgeEx.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/iCoreTestHelpers.h"

using namespace VdiCommon::PluginBridge;
using RuvirIzedizControl::TranspState;

namespace
{
    using Events = std::vector<std::string>;

    // What happened, in order, from any thread.
    class Journal
    {
    public:
        void Add(const std::string& e)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_items.push_back(e);
        }
        Events Items() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_items;
        }
        void Clear()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_items.clear();
        }

    private:
        mutable std::mutex m_mutex;
        Events m_items;
    };

    // A transport the test drives on the bridge's thread; journals what the bridge does with it.
    class FakeTransp : public RuvirIzedizControl::IMbcTransp
    {
    public:
        FakeTransp(std::string name, RuvirIzedizControl::IMbcTranspEvents& events, Journal& journal,
                   TranspState state = TranspState::Disconnected)
            : m_name(std::move(name)), m_events(events), m_journal(journal), m_state(state)
        {
        }
        ~FakeTransp() override { m_journal.Add(m_name + " destroyed"); }

        void SendData(const Utils::ByteArray& data) override
        {
            m_journal.Add(m_name + " sends " + Utils::ByteArrayToString(data));
        }
        RuvirIzedizControl::MbcTranspState GetState() const override { return {m_state, L""}; }
        void Disconnect(bool restart) override { m_journal.Add(m_name + " disconnect " + (restart ? "restart" : "final")); }
        void HoldReceive(bool hold) override { m_journal.Add(m_name + (hold ? " hold" : " release")); }
        bool SendBacklogFull() const override { return m_backlogFull; }
        // All of it while it fits in m_room; else m_room, and the backlog is full.
        std::size_t SendRoomFor(std::size_t size) override
        {
            if (size <= m_room)
                return size;
            m_backlogFull = true;
            return m_room;
        }

        // On the bridge's thread.
        void Change(TranspState state)
        {
            m_state = state;
            m_events.OnStateChanged();
        }
        void Receive(const std::string& text) { m_events.OnRecvData(Utils::ByteArray(text)); }
        void Drained()
        {
            m_backlogFull = false;
            m_events.OnSendBacklogDrained();
        }

        bool m_backlogFull = false;
        std::size_t m_room = ~std::size_t(0);

    private:
        const std::string m_name;
        RuvirIzedizControl::IMbcTranspEvents& m_events;
        Journal& m_journal;
        TranspState m_state;
    };

    class FakeLauncher : public Utils::IVirtualDestroy
    {
    public:
        FakeLauncher(std::string port, Journal& journal) : m_port(std::move(port)), m_journal(journal)
        {
            m_journal.Add("launch " + m_port);
        }
        ~FakeLauncher() override { m_journal.Add("launcher " + m_port + " destroyed"); }

    private:
        const std::string m_port;
        Journal& m_journal;
    };

    class PluginBridgeTest : public ::testing::Test
    {
    protected:
        PluginBridgeTest()
        {
            if (!AppUtils::AppConfigInstanceInitialized())
            {
                AppUtils::AppConfigParams params;
                params.m_configFile = L"/nonexistent-folder/config.ini";  // every option at its default
                AppUtils::AppConfigInstanceSet(params);
            }
        }

        ~PluginBridgeTest() override { m_bridge.reset(); }

        void Start()
        {
            PluginBridgeProf profile;
            profile.m_shutdownNetThread = false;
            profile.m_createClient = [this](const RuvirIzedizControl::MbcTranspCtorParams& p) {
                m_thread = &p.m_thread;
                auto client = std::make_unique<FakeTransp>("client", p.m_events, m_journal);
                m_client = client.get();
                return client;
            };
            profile.m_createServer = [this](BvLogV2::Log&, RuvirIzedizControl::IMbcTranspEvents& events) {
                const std::string port = m_listen ? std::to_string(50000 + ++m_servers) : "-1";
                auto server = std::make_unique<FakeTransp>("server " + port, events, m_journal,
                                                           m_listen ? TranspState::Disconnected : TranspState::FatalError);
                m_server = server.get();
                m_journal.Add("server " + port);
                if (!m_listen)  // it announces its state from a message of its own
                    iCore::MsgThreadFn(*m_thread, [this]() { m_server->Change(TranspState::FatalError); });
                return PluginBridgeProf::ServerTransp{std::move(server), port, nullptr};
            };
            profile.m_launchClient = [this](BvLogV2::Log&, const PluginBridgeProf::ModuleLaunch& launch) {
                m_onEnded = launch.m_onEnded;
                return std::make_unique<FakeLauncher>(launch.m_port, m_journal);
            };
            m_bridge = ExecPluginBridge(profile);
            ASSERT_NE(nullptr, m_thread);
        }

        void OnBridge(const std::function<void ()>& fn)
        {
            iCoreTest::OnThread(*m_thread, fn);
            iCoreTest::Flush(*m_thread);
        }

        void Client(TranspState state) { OnBridge([&]() { m_client->Change(state); }); }
        void ModuleConnects() { OnBridge([&]() { m_server->Change(TranspState::Connected); }); }
        void ModuleLost() { OnBridge([&]() { m_server->Change(TranspState::Disconnected); }); }
        // The present launcher's module process ends, as its launcher reports it.
        void ModuleEnds(bool signalled, int value)
        {
            Platform::ProgramEnd end;
            end.known = true;
            end.signalled = signalled;
            end.value = value;
            OnBridge([&]() { m_onEnded(end); });
        }

        // The module is lost and the session comes back with a new server and module.
        void LoseModuleAndRestart()
        {
            ModuleLost();
            Client(TranspState::Disconnected);
            Client(TranspState::Connected);
            ModuleConnects();
        }

        void Advance(std::uint32_t ms)
        {
            m_tick.Advance(ms);
            ASSERT_TRUE(iCoreTest::TimerPass(*m_thread));
            iCoreTest::Flush(*m_thread);
        }

        std::size_t Lines(const std::string& fragment) const { return m_capture.Count(fragment); }

        // The last pause or resume line, from its text on.
        std::string LastHoldLine() const
        {
            const std::string all = m_capture.All();
            const std::size_t at = all.rfind("Reading from the media module");
            if (at == std::string::npos)
                return "";
            return all.substr(at, all.find('\n', at) - at);
        }

        iCoreTest::FakeTick m_tick{900000};
        TestSupport::RootLogCapture m_capture;
        Journal m_journal;
        bool m_listen = true;
        int m_servers = 0;
        iCore::MsgThread* m_thread = nullptr;
        FakeTransp* m_client = nullptr;
        FakeTransp* m_server = nullptr;
        boost::function<void (const Platform::ProgramEnd&)> m_onEnded;  // the last launch's
        std::unique_ptr<Utils::IVirtualDestroy> m_bridge;
    };
}

TEST_F(PluginBridgeTest, EachSessionGetsAServerAndAModuleWhichGoModuleFirst)
{
    Start();
    EXPECT_EQ(1u, Lines("R.Bridge_to_prc|Info|StartClient"));
    Client(TranspState::Connected);
    ModuleConnects();
    Client(TranspState::Disconnected);
    Client(TranspState::Connected);
    EXPECT_EQ((Events{"server 50001", "launch 50001", "launcher 50001 destroyed", "server 50001 destroyed",
                      "server 50002", "launch 50002"}),
              m_journal.Items());
    EXPECT_TRUE(m_capture.InOrder({"|Info|OnStateChanged, TcpClient: Connected", "|Info|StartRemoteModule",
                                   "|Info|OnStateChanged, TcpServer: Connected RestartLimit: 3",
                                   "|Info|OnStateChanged, TcpClient: Disconnected", "|Info|ShutdownRemoteModule"}))
        << m_capture.All();

    // The bridge goes with its thread: the server first, then the module's launcher, then the
    // client transport.
    m_journal.Clear();
    m_bridge.reset();
    EXPECT_EQ((Events{"server 50002 destroyed", "launcher 50002 destroyed", "client destroyed"}), m_journal.Items());
}

TEST_F(PluginBridgeTest, RelaysBothWaysAndDropsWhatHasNoOtherSide)
{
    Start();
    OnBridge([&]() {
        m_client->Receive("early");  // no server yet
        m_client->Receive("early again");
    });
    EXPECT_EQ(1u, Lines("There is no TcpServer side")) << m_capture.All();
    Client(TranspState::Connected);
    ModuleConnects();
    m_journal.Clear();
    OnBridge([&]() {
        m_client->Receive("to module");
        m_server->Receive("to remote");
        m_client->Receive("more");
    });
    EXPECT_EQ((Events{"server 50001 sends to module", "client sends to remote", "server 50001 sends more"}),
              m_journal.Items());
}

TEST_F(PluginBridgeTest, ALostModuleRestartsThreeTimesAndTheLimitComesBackAfterFiveMinutes)
{
    Start();
    Client(TranspState::Connected);
    ModuleConnects();
    for (int i = 0; i < 3; ++i)
        LoseModuleAndRestart();
    EXPECT_EQ(3u, Lines("|Info|On Disc from client (DorodOvaru) side. Restart: true"));
    EXPECT_EQ(1u, Lines("|Info|OnStateChanged, TcpServer: Disconnected RestartLimit: 1"));
    m_journal.Clear();
    ModuleLost();
    EXPECT_EQ(1u, Lines("|Info|On Disc from client (DorodOvaru) side. Restart: false"));
    EXPECT_EQ((Events{"launcher 50004 destroyed", "server 50004 destroyed", "client disconnect final"}),
              m_journal.Items());

    Advance(299999);
    EXPECT_EQ(0u, Lines("Restore restart limit"));
    Advance(1);
    EXPECT_EQ(1u, Lines("|Info|Restore restart limit by timeout: 0->3"));

    // A loss after that starts from 3 again, with a timer of its own.
    Client(TranspState::Disconnected);
    Client(TranspState::Connected);
    ModuleConnects();
    ModuleLost();
    EXPECT_EQ(2u, Lines("OnStateChanged, TcpServer: Disconnected RestartLimit: 3"));
    EXPECT_EQ(4u, Lines("Restart: true"));
    Advance(300000);
    EXPECT_EQ(1u, Lines("|Info|Restore restart limit by timeout: 2->3"));
}

// The module's process ends before its connection came: a loss like any other (a restart while
// the limit allows, the limit's timer, the refusal after it), with an error naming how it ended.
// A module that has connected is lost through its connection only: its process's end adds no
// second loss.
TEST_F(PluginBridgeTest, AModuleThatEndsBeforeItConnectsIsLostOneThatConnectedIsLostByItsConnection)
{
    Start();
    Client(TranspState::Connected);
    m_journal.Clear();
    ModuleEnds(false, 1);
    EXPECT_EQ(1u, Lines("|Error|RuvirIzediz ended before it connected: exit status 1")) << m_capture.All();
    EXPECT_EQ((Events{"launcher 50001 destroyed", "server 50001 destroyed", "client disconnect restart"}),
              m_journal.Items());
    for (int i = 0; i < 3; ++i)
    {
        Client(TranspState::Disconnected);
        Client(TranspState::Connected);
        ModuleEnds(true, 11);
    }
    EXPECT_EQ(3u, Lines("|Error|RuvirIzediz ended before it connected: signal 11")) << m_capture.All();
    EXPECT_EQ(3u, Lines("|Info|On Disc from client (DorodOvaru) side. Restart: true"));
    EXPECT_EQ(1u, Lines("|Info|On Disc from client (DorodOvaru) side. Restart: false"));
    Advance(300000);
    EXPECT_EQ(1u, Lines("|Info|Restore restart limit by timeout: 0->3"));

    Client(TranspState::Disconnected);
    Client(TranspState::Connected);
    ModuleConnects();
    ModuleEnds(false, 0);
    EXPECT_EQ(4u, Lines("ended before it connected")) << m_capture.All();
    EXPECT_EQ(4u, Lines("Restart: ")) << "no loss for the end of a module that has connected";
    ModuleLost();
    EXPECT_EQ(1u, Lines("OnStateChanged, TcpServer: Disconnected RestartLimit: 3"));
    EXPECT_EQ(4u, Lines("Restart: true"));
}

TEST_F(PluginBridgeTest, OnlyTheFirstLossOfAQuietPeriodStartsTheTimer)
{
    Start();
    Client(TranspState::Connected);
    ModuleConnects();
    LoseModuleAndRestart();
    Advance(200000);
    LoseModuleAndRestart();  // 2 -> 1: no timer of its own
    Advance(100000);
    EXPECT_EQ(1u, Lines("Restore restart limit by timeout: 1->3"));
    Advance(300000);
    EXPECT_EQ(1u, Lines("Restore restart limit"));
}

TEST_F(PluginBridgeTest, AServerThatCannotListenStartsNoModuleAndCountsAsALoss)
{
    m_listen = false;
    Start();
    Client(TranspState::Connected);
    iCoreTest::Flush(*m_thread);
    EXPECT_EQ(1u, Lines("|Error|StartRemoteModule: the server does not listen, no module is started"));
    EXPECT_EQ(1u, Lines("|Info|OnStateChanged, TcpServer: FatalError RestartLimit: 3"));
    EXPECT_EQ((Events{"server -1", "server -1 destroyed", "client disconnect restart"}), m_journal.Items());
}

// Back-pressure: module data that leaves the channel's backlog full holds the module's side once
// (one log line) until the backlog drains (one line); channel data still goes to the module
// meanwhile, and a module started while the backlog is full starts held.
TEST_F(PluginBridgeTest, AFullChannelBacklogHoldsTheModuleOnceUntilItDrains)
{
    Start();
    Client(TranspState::Connected);
    ModuleConnects();
    m_journal.Clear();
    OnBridge([&]() {
        m_server->Receive("a");
        m_client->m_backlogFull = true;
        m_server->Receive("b");
        m_server->Receive("c");  // a chunk on its way when the hold came
        m_client->Receive("to module");
    });
    EXPECT_EQ((Events{"client sends a", "client sends b", "server 50001 hold", "client sends c",
                      "server 50001 sends to module"}),
              m_journal.Items());
    EXPECT_EQ(1u, Lines("|Info|Reading from the media module paused"));

    m_journal.Clear();
    OnBridge([&]() {
        m_client->Drained();
        m_client->Drained();  // a drain without a hold changes nothing
        m_server->Receive("d");
    });
    EXPECT_EQ((Events{"server 50001 release", "client sends d"}), m_journal.Items());
    EXPECT_EQ(1u, Lines("|Info|Reading from the media module resumed"));

    m_tick.Advance(1000);  // the next pause a second later: a line of its own
    OnBridge([&]() {
        m_client->m_backlogFull = true;
        m_server->Receive("e");
    });
    m_journal.Clear();
    LoseModuleAndRestart();
    EXPECT_EQ((Events{"launcher 50001 destroyed", "server 50001 destroyed", "client disconnect restart",
                      "server 50002", "server 50002 hold", "launch 50002"}),
              m_journal.Items());
    OnBridge([&]() { m_client->Drained(); });
    EXPECT_EQ(2u, Lines("Reading from the media module paused"));
    EXPECT_EQ(2u, Lines("Reading from the media module resumed"));
}

// A host that completes in batches pauses and resumes the module at every batch: each kind of line
// comes at most once a second, and the next one written says how many were left out.
TEST_F(PluginBridgeTest, PausesAndResumesAreLoggedAtMostOnceASecondEach)
{
    Start();
    Client(TranspState::Connected);
    ModuleConnects();
    const auto cycles = [&](int n) {
        OnBridge([&]() {
            for (int i = 0; i < n; ++i)
            {
                m_client->m_backlogFull = true;
                m_server->Receive("x");
                m_client->m_backlogFull = false;
                m_client->Drained();
            }
        });
    };
    cycles(4);
    EXPECT_EQ(1u, Lines("Reading from the media module paused"));
    EXPECT_EQ(1u, Lines("Reading from the media module resumed"));
    Advance(999);
    cycles(1);
    EXPECT_EQ(1u, Lines("Reading from the media module paused"));
    EXPECT_EQ(1u, Lines("Reading from the media module resumed"));
    // The second of the last resume line ends: the last resume left out is written (it tells the
    // state); the pauses left out wait for the next pause line.
    Advance(1);
    EXPECT_EQ(1u, Lines("|Info|Reading from the media module resumed (3 more times since the last line)"))
        << m_capture.All();
    cycles(1);
    EXPECT_EQ(1u, Lines("|Info|Reading from the media module paused: the channel's writes wait at the host (4 more times "
                        "since the last line)")) << m_capture.All();
    EXPECT_EQ(2u, Lines("Reading from the media module resumed")) << "within the second of the last";
    Advance(1000);
    EXPECT_EQ(3u, Lines("Reading from the media module resumed"));
    EXPECT_EQ(1u, Lines("Reading from the media module resumed (")) << "the third line left nothing out";
}

// After a burst of pauses and resumes the last hold line tells the state the bridge is in: a line
// left out is written when its second ends, unless a later line has come; one of the other kind
// waits for its next line, as before.
TEST_F(PluginBridgeTest, TheLastHoldLineOfABurstTellsTheState)
{
    Start();
    Client(TranspState::Connected);
    ModuleConnects();
    const auto pause = [&]() {
        OnBridge([&]() {
            m_client->m_backlogFull = true;
            m_server->Receive("x");
        });
    };
    const auto resume = [&]() { OnBridge([&]() { m_client->Drained(); }); };
    for (int i = 0; i < 3; ++i)
    {
        pause();
        resume();
    }
    pause();
    EXPECT_EQ("Reading from the media module resumed", LastHoldLine());
    Advance(999);
    EXPECT_EQ("Reading from the media module resumed", LastHoldLine());
    Advance(1);
    EXPECT_EQ("Reading from the media module paused: the channel's writes wait at the host (2 more times since the "
              "last line)", LastHoldLine()) << m_capture.All();
    EXPECT_EQ(1u, Lines("Reading from the media module resumed")) << "the resumes left out wait for the next one";

    // Held again within the second of that line and released: the release is the state, written at
    // its own second's end (the pause left out waits).
    resume();
    EXPECT_EQ("Reading from the media module resumed (2 more times since the last line)", LastHoldLine());
    pause();
    resume();
    EXPECT_EQ("Reading from the media module resumed (2 more times since the last line)", LastHoldLine());
    Advance(1000);
    EXPECT_EQ("Reading from the media module resumed", LastHoldLine()) << m_capture.All();
    Advance(5000);
    EXPECT_EQ(2u, Lines("Reading from the media module paused"));
    EXPECT_EQ(3u, Lines("Reading from the media module resumed"));
}

// The client takes the part of a chunk that fits below its hold mark: the rest waits in the bridge
// with the module held, and goes first when the backlog drains, in parts while it does not fit;
// the module is released once all of it went. What waits goes with its module.
TEST_F(PluginBridgeTest, AChunkBeyondTheRoomGoesInPartsTheRestAfterTheDrain)
{
    Start();
    Client(TranspState::Connected);
    ModuleConnects();
    m_journal.Clear();
    OnBridge([&]() {
        m_client->m_room = 3;
        m_server->Receive("abcdefgh");
    });
    EXPECT_EQ((Events{"client sends abc", "server 50001 hold"}), m_journal.Items());
    m_journal.Clear();
    OnBridge([&]() { m_client->Drained(); });
    EXPECT_EQ((Events{"client sends def"}), m_journal.Items());
    m_journal.Clear();
    OnBridge([&]() {
        m_client->m_room = 0;
        m_client->Drained();
        m_client->m_room = 100;
        m_client->Drained();
    });
    EXPECT_EQ((Events{"client sends gh", "server 50001 release"}), m_journal.Items());
    EXPECT_EQ(1u, Lines("Reading from the media module paused"));
    EXPECT_EQ(1u, Lines("Reading from the media module resumed"));

    OnBridge([&]() {
        m_client->m_room = 2;
        m_server->Receive("xyz");
    });
    LoseModuleAndRestart();
    m_journal.Clear();
    OnBridge([&]() {
        m_client->m_room = 100;
        m_client->Drained();
        m_server->Receive("new");
    });
    EXPECT_EQ((Events{"server 50002 release", "client sends new"}), m_journal.Items());
}

// The module's server ends while the rest of the module's last chunk waits for room in the
// channel. A module that closed with its marker sent that rest before the marker: it goes to the
// channel first, and only then does the session end for a new module. A lost module's connection
// failed: what waits goes with it at once.
TEST_F(PluginBridgeTest, WhatAModuleSentBeforeItsMarkerGoesBeforeTheSessionEnds)
{
    struct Case
    {
        const char* name;
        TranspState end;
        Events atEnd;       // when the server reports its end
        Events afterDrain;  // once the channel has room again
    };
    const Case cases[] = {
        {"closed with its marker", TranspState::Disconnected, {},
         {"client sends defgh", "server 50001 release", "launcher 50001 destroyed", "server 50001 destroyed",
          "client disconnect restart"}},
        {"lost", TranspState::FatalError,
         {"launcher 50001 destroyed", "server 50001 destroyed", "client disconnect restart"}, {}},
    };
    for (const Case& c : cases)
    {
        m_servers = 0;
        Start();
        Client(TranspState::Connected);
        ModuleConnects();
        OnBridge([&]() {
            m_client->m_room = 3;
            m_server->Receive("abcdefgh");
        });
        m_journal.Clear();
        OnBridge([&]() { m_server->Change(c.end); });
        EXPECT_EQ(c.atEnd, m_journal.Items()) << c.name;
        m_journal.Clear();
        OnBridge([&]() {
            m_client->m_room = 100;
            m_client->Drained();
        });
        EXPECT_EQ(c.afterDrain, m_journal.Items()) << c.name;
        m_bridge.reset();
        m_journal.Clear();
    }
}

// The bridge shuts the network thread down for good once its server is gone; a user that holds
// the thread beyond the bridge (the UDP log output) keeps it serving until it goes too.
TEST(PluginBridgeDeathTest, TheNetworkThreadOutlivesTheBridgeWhileALaterUserHoldsIt)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        AppUtils::AppConfigParams params;
        params.m_configFile = L"/nonexistent-folder/config.ini";
        AppUtils::AppConfigInstanceSet(params);

        iCore::MsgThread userThread("UdpUser");
        std::unique_ptr<BvNet::UdpSocket> udp;
        iCoreTest::OnThread(userThread, [&]() {
            udp = std::make_unique<BvNet::UdpSocket>(userThread, Utils::SafeRef<BvNet::IUdpSocketToUser>());
        });

        Journal journal;
        PluginBridgeProf profile;
        profile.m_createClient = [&journal](const RuvirIzedizControl::MbcTranspCtorParams& p) {
            return std::make_unique<FakeTransp>("client", p.m_events, journal);
        };
        profile.m_createServer = [](BvLogV2::Log&, RuvirIzedizControl::IMbcTranspEvents&) {
            return PluginBridgeProf::ServerTransp();
        };
        profile.m_launchClient = [](BvLogV2::Log&, const PluginBridgeProf::ModuleLaunch&) {
            return std::unique_ptr<Utils::IVirtualDestroy>();
        };
        ExecPluginBridge(profile).reset();

        check.Equal(BvNet::NetThread::RetiredCount(), 1, "shut down, still serving the UDP socket");
        iCoreTest::OnThread(userThread, [&]() { udp.reset(); });
        check.Expect(iCoreTest::WaitFor([]() { return BvNet::NetThread::RetiredCount() == 0; }),
                     "gone with its last user");
    });
}
