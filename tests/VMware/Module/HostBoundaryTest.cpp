// What the plug-in leaves of its host's process alone, checked in a host-emulator process with the
// relay running: the media module it starts holds none of the host's descriptors beyond the
// standard streams (the host holds one not marked close-on-exec, as a real client's may be), every
// thread the plug-in starts blocks the signals a host handles and leaves the faults open, a program
// the host starts on a thread of its own gets none of the plug-in's descriptors, and a host run
// without standard streams finds none of the plug-in's descriptors on 0, 1 and 2.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "VMware/Module/EmulatorRun.h"
#include "VMware/Module/RelayFolderTest.h"

using namespace ModuleTest;

namespace
{
    using Args = std::vector<std::string>;

    const Args c_relayUp{"entry:VirtualChannelEntryEx", "connect", "peer-wait-session:up", "peer-wait-module",
                         "peer-echo:4096"};

    std::vector<std::string> Split(const std::string& text, char separator)
    {
        std::vector<std::string> items;
        std::istringstream in(text);
        for (std::string item; std::getline(in, item, separator);)
            items.push_back(item);
        return items;
    }

    class HostBoundaryTest : public RelayFolderTest
    {
    protected:
        // The relay up (an echo went through), then the commands.
        EmulatorRun Run(const Args& commands) const
        {
            return RunEmulator(m_folder->Module(),
                               Concat({"--peer", "--peer-timeout", "60", "--inheritable-fd"}, Concat(c_relayUp, commands)));
        }
    };
}

TEST_F(HostBoundaryTest, TheMediaModuleHoldsNothingOfTheHostsButTheStandardStreams)
{
    const EmulatorRun run = Run({"peer-module-fds"});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    ASSERT_EQ("ok", run.Value("peer.echo")) << run.out;
    // Only its own connection to the plug-in: no listener, log file, pipe or marker of the host's.
    const std::vector<std::string> fds = Split(run.Value("peer.module.1.fds"), ';');
    ASSERT_EQ(1u, fds.size()) << run.Value("peer.module.1.fds");
    EXPECT_NE(std::string::npos, fds[0].find("=socket:[")) << fds[0];
    EXPECT_EQ("0", run.Value("peer.module.1.fds_of_host")) << run.Value("peer.module.1.fds");
}

TEST_F(HostBoundaryTest, EveryThreadOfThePlugInBlocksTheHostsSignalsAndLeavesTheFaultsOpen)
{
    const EmulatorRun run = Run({"thread-signals"});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    ASSERT_EQ("ok", run.Value("peer.echo")) << run.out;
    // The plug-in's message threads, its network thread, the peer's own: several are running.
    ASSERT_FALSE(run.Value("threads.checked").empty()) << run.out;
    EXPECT_GE(std::stoi(run.Value("threads.checked")), 3) << run.out;
    EXPECT_EQ("", run.Value("threads.host_signals_open")) << run.out;
    EXPECT_EQ("", run.Value("threads.faults_blocked")) << run.out;
}

// A host thread starts programs (fork and exec) for the relay's whole life: its first server and
// connection and two restarts of the media module, each with a new server and connection. Every
// accept is handed back only after the host forked twice more (the preloaded AcceptAfterFork), so
// a connection made without close-on-exec would reach a child. No child gets a descriptor of the
// plug-in: connection, server, log file, the network thread's reactor, a file it reads for a moment.
TEST_F(HostBoundaryTest, NoProgramTheHostStartsMeanwhileGetsADescriptorOfThePlugIn)
{
    const EmulatorRun run = RunEmulator(
        m_folder->Module(),
        Concat({"--peer", "--peer-timeout", "60", "host-children"},
               Concat(c_relayUp, {"peer-kill-module", "peer-wait-module:2", "peer-echo:4096", "peer-kill-module",
                                  "peer-wait-module:3", "peer-echo:4096", "host-children-end"})),
        WithPreload(BV_ACCEPT_AFTER_FORK_PRELOAD, {}));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    ASSERT_EQ("ok", run.Value("peer.echo")) << run.out;
    ASSERT_FALSE(run.Value("peer.module.3").empty()) << run.out;
    ASSERT_FALSE(run.Value("children.started").empty()) << run.out;
    EXPECT_GT(std::stoul(run.Value("children.started")), 6u) << run.out;  // at least two an accept
    EXPECT_EQ("", run.Value("children.held")) << run.out;
}

// The host closes 0, 1 and 2 before the plug-in starts. While the relay runs, after a restart of
// the media module, nothing sits there (the host opens nothing meanwhile): neither the log file nor
// a socket nor the network thread's reactor; and what the host writes to its output then goes
// nowhere, not into the plug-in's log (plain, in debug mode).
TEST_F(HostBoundaryTest, AHostWithoutStandardStreamsFindsNothingOfThePlugInOnThem)
{
    ASSERT_TRUE(m_folder->Write("debug.mode", ""));
    const std::string fds = m_folder->Path("std-fds.txt");
    const EmulatorRun run = RunEmulator(
        m_folder->Module(),
        Concat({"--peer", "--peer-timeout", "60", "close-std"},
               Concat(c_relayUp, {"peer-kill-module", "peer-wait-module:2", "peer-echo:4096", "std-fds:" + fds,
                                  "std-write:the host's own line", "report"})));
    ASSERT_EQ(0, run.status) << run.out << run.err << run.log;
    EXPECT_EQ("", ReadFile(fds));
    ASSERT_NE(0u, run.LogCount("LaunchMediaExe: success")) << run.log;
    EXPECT_EQ(0u, run.LogCount("the host's own line")) << run.log;
    EXPECT_EQ(0u, run.LogCount("write_calls=")) << run.log;  // the host's report
}

// A host that is a child subreaper adopts every orphan below it: the media module must never be
// one, across the module's restarts (after a kill and after an exit of its own), and no end of a
// child of the plug-in's may signal the host or leave it a zombie.
TEST_F(HostBoundaryTest, ASubreaperHostNeverAdoptsTheMediaModuleNorHearsOfThePlugInsChildren)
{
    const EmulatorRun run = RunEmulator(
        m_folder->Module(),
        Concat({"--peer", "--peer-timeout", "60", "subreaper"},
               Concat(c_relayUp, {"peer-module-parent:1", "peer-kill-module", "peer-wait-module:2", "peer-echo:4096",
                                  "peer-module-parent:2", "peer-module:exit 3", "peer-wait-module:3", "peer-echo:4096",
                                  "peer-module-parent:3", "children"})));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    const std::string host = run.Value("host_pid");
    ASSERT_FALSE(host.empty()) << run.out;
    for (const char* n : {"1", "2", "3"})
    {
        const std::string parent = run.Value(std::string("peer.module.") + n + ".parent");
        EXPECT_NE("", parent) << run.out;
        EXPECT_NE("0", parent) << n << ": gone before it was looked at";
        EXPECT_NE(host, parent) << n << ": the host is the media module's parent";
    }
    EXPECT_EQ("0", run.Value("host.zombies")) << run.out;
    EXPECT_EQ("0", run.Value("host.sigchld")) << run.out;
}
