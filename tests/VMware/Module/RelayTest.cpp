// The relay end to end, each case in a fresh host-emulator process: the built module (or the one
// with a test clock) in a folder of its own with the stand-in media module and a config.ini, the
// remote peer on the far side of the channel. What counts is what the peer, the host and the
// media module saw, and what the module logged.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "TestSupport/LoopbackSockets.h"
#include "TestSupport/WaitHelpers.h"
#include "VMware/Module/EmulatorRun.h"

using namespace ModuleTest;

namespace
{
    using Args = std::vector<std::string>;

    const Args c_relayStart{"entry:VirtualChannelEntryEx", "connect", "peer-wait-session:up", "peer-wait-module"};

    std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    class RelayTest : public ::testing::Test
    {
    protected:
        // A folder of its own with the module, the stand-in media module (unless left out) and
        // config.ini holding 'config'.
        // 'plainLog': debug mode, so the configured log stays plain for the emulator's "wait-log".
        void Prepare(const std::string& module, const std::string& config = "", bool withMedia = true,
                     bool plainLog = false)
        {
            m_folder = std::make_unique<ModuleFolder>(module);
            ASSERT_TRUE(m_folder->Ready());
            if (plainLog)
            {
                ASSERT_TRUE(m_folder->Write("debug.mode", ""));
            }
            if (withMedia)
            {
                ASSERT_TRUE(m_folder->Add(MediaModule()));
            }
            ASSERT_TRUE(m_folder->Write("config.ini", config));
        }

        EmulatorRun Run(const Args& commands, const Args& options = {}, const std::string& module = "")
        {
            const Args peer{"--peer", "--peer-timeout", "60"};
            return RunEmulator(module.empty() ? m_folder->Module() : module, Concat(Concat(options, peer), commands),
                               {{"RUVIRIZEDIZ_RECORD", m_folder->Path("record.txt")}});
        }

        // "pid=<pid> cwd=<folder> args=<a1>|<a2>|<a3>", one line a start of the media module.
        std::vector<std::string> MediaStarts() const
        {
            const std::string text = ReadFile(m_folder->Path("record.txt"));
            return text == "<missing>" ? std::vector<std::string>() : Lines(text);
        }

        // Waits (bounded) until the media module has started n times; its starts, as MediaStarts.
        std::vector<std::string> WaitStarts(std::size_t n) const
        {
            TestSupport::WaitFor([&]() { return MediaStarts().size() >= n; }, std::chrono::seconds(60));
            return MediaStarts();
        }

        // The host emulator relaying an echo through a media module that connects only once the
        // file 'gate' exists.
        std::unique_ptr<RunningProgram> StartGatedEcho(const std::string& gate) const
        {
            return std::make_unique<RunningProgram>(
                BV_HOST_EMULATOR,
                Concat({"--module", m_folder->Module(), "--peer", "--peer-timeout", "60"},
                       Concat(c_relayStart, {"peer-echo:4096", "peer-report"})),
                std::map<std::string, std::string>{{"RUVIRIZEDIZ_RECORD", m_folder->Path("record.txt")},
                                                   {"RUVIRIZEDIZ_GATE", gate}});
        }

        std::string Folder() const
        {
            return QFileInfo(QString::fromStdString(m_folder->Path(""))).canonicalFilePath().toStdString();
        }

        std::unique_ptr<ModuleFolder> m_folder;
    };

    // The port in "... 127.0.0.1:<port>".
    std::string PortOf(const std::string& text)
    {
        const std::size_t at = text.rfind("127.0.0.1:");
        return at == std::string::npos ? "" : text.substr(at + 10);
    }
}

TEST_F(RelayTest, TheMediaModuleStartsInTheModuleFolderWithItsThreeArguments)
{
    Prepare(PlainModule());
    const EmulatorRun run = Run(c_relayStart);
    ASSERT_EQ(0, run.status) << run.out << run.err;
    const std::string pid = run.Value("host_pid");
    const std::string args = run.Value("peer.module.1");
    const std::string port = PortOf(args);
    ASSERT_FALSE(port.empty()) << run.out;
    EXPECT_EQ("VMware " + pid + " 127.0.0.1:" + port, args);
    EXPECT_EQ(Folder(), run.Value("peer.module.1.cwd"));

    const std::vector<std::string> starts = MediaStarts();
    ASSERT_EQ(1u, starts.size());
    EXPECT_NE(std::string::npos, starts[0].find(" cwd=" + Folder() + " args=VMware|" + pid + "|127.0.0.1:" + port))
        << starts[0];
    EXPECT_TRUE(run.LogInOrder({"Entry: StartVdiRuvirIzediz", "Run TCP socket transport", "StartClient",
                                "OnStateChanged, TcpClient: Connected", "StartRemoteModule",
                                "LaunchMediaExe: launching MediaExe '" + Folder() + "/RuvirIzediz VMware " + pid +
                                    " 127.0.0.1:" + port + "'",
                                "LaunchMediaExe: success", "OnStateChanged, TcpServer: Connected RestartLimit: 3"}))
        << run.log;
}

TEST_F(RelayTest, AModuleFolderReachedThroughALinkStartsTheMediaModuleInTheLinksTarget)
{
    Prepare(PlainModule());
    QTemporaryDir other;
    const QString link = other.filePath("plugin");
    ASSERT_TRUE(QFile::link(QString::fromStdString(Folder()), link));
    const std::string module = (link + "/" + QFileInfo(QString::fromStdString(m_folder->Module())).fileName()).toStdString();
    const EmulatorRun run = Run(c_relayStart, {}, module);
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(Folder(), run.Value("peer.module.1.cwd"));
    EXPECT_EQ(1u, run.LogCount("LaunchMediaExe: launching MediaExe '" + Folder() + "/RuvirIzediz VMware"));
}

// The module in a folder of any name, reached through a link (the module takes its own path with
// the link resolved, so the folder's name is what it sees, also where it is no text: a host passes
// no name through text on its way): it reads config.ini (its log goes to the folder the file
// names), finds debug.mode (the log stays plain) and starts the media module in that folder.
TEST(RelayFolderNameTest, AModuleFolderOfAnyNameIsUsedByItsBytes)
{
    struct Case
    {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        {"blanks and UTF-8", "plug in \xC3\xA4"},
        {"a byte that is no UTF-8", "plug\xFFin"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        const std::string folder = QFileInfo(base.path()).canonicalFilePath().toStdString() + "/" + c.name;
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
        // Removed by its bytes: Qt's removal cannot name it.
        const std::unique_ptr<const std::string, void (*)(const std::string*)> removal(&folder, [](const std::string* f) {
            std::error_code ec;
            std::filesystem::remove_all(*f, ec);
        });
        const std::string link = base.path().toStdString() + "/link";  // every file is placed through it
        ASSERT_EQ(0, ::symlink(folder.c_str(), link.c_str()));
        for (const std::string& file : {PlainModule(), MediaModule()})
        {
            const QString target = QString::fromStdString(link) + "/" + QFileInfo(QString::fromStdString(file)).fileName();
            ASSERT_TRUE(::link(file.c_str(), target.toStdString().c_str()) == 0 ||
                        QFile::copy(QString::fromStdString(file), target));
        }
        WriteFile(link + "/config.ini", "LogToFile = \"NamedLogs\"\n");
        WriteFile(link + "/debug.mode", "");
        const std::string record = base.path().toStdString() + "/record.txt";
        RunFolders folders;
        ASSERT_TRUE(folders.Ready());

        const std::string module = link + "/" + QFileInfo(QString::fromStdString(PlainModule())).fileName().toStdString();
        const EmulatorRun run = RunEmulator(module,
                                            {"--peer", "--peer-timeout", "60", "entry:VirtualChannelEntryEx", "connect",
                                             "peer-wait-session:up", "peer-wait-module"},
                                            {{"RUVIRIZEDIZ_RECORD", record}}, &folders);

        ASSERT_EQ(0, run.status) << run.out << run.err;
        EXPECT_EQ("1", run.Value("entry.VirtualChannelEntryEx")) << run.out;
        const std::vector<std::string> starts = Lines(ReadFile(record));
        ASSERT_EQ(1u, starts.size());
        EXPECT_NE(std::string::npos, starts[0].find(" cwd=" + folder + " args=VMware|")) << starts[0];
        std::vector<std::string> logs;
        for (const std::string& file : run.files)
            if (file.rfind("data/ZiZoDozErevar/VMware/NamedLogs/log_", 0) == 0)
                logs.push_back(file);
        ASSERT_EQ(1u, logs.size());
        EXPECT_EQ("\xEF\xBB\xBFtime|", ReadFile(folders.Path(logs[0])).substr(0, 8));  // plain: debug mode
    }
}

TEST_F(RelayTest, OneMegabyteBothWaysInOrderThroughSmallHostChunks)
{
    Prepare(PlainModule());
    for (const Args& host : {Args{"--peer-chunk", "500"}, Args{"--peer-chunk", "700", "--real-client"}})
    {
        const EmulatorRun run = Run(Concat(c_relayStart, {"peer-both:1048576", "report"}), host);
        ASSERT_EQ(0, run.status) << run.out << run.err;
        EXPECT_EQ("ok", run.Value("peer.both")) << run.out;
        EXPECT_EQ("1048576", run.Value("peer.both.to_module"));
        EXPECT_EQ("1048576", run.Value("peer.both.from_module"));
        // Every packet of the remote side reached the plug-in in several chunks; no write went
        // above the channel's packet size.
        EXPECT_GT(std::stoull(run.Value("chunks")), 2 * std::stoull(run.Value("packets_sent")));
        EXPECT_EQ("0", run.Value("write_above_1600"));
        EXPECT_EQ("1600", run.Value("write_max_size"));
        EXPECT_EQ("0", run.Value("write_changed_before_completion"));
    }
}

// Rounds of small echoes, each sent by the peer when the one before is back, and a one-round
// echo after them: every byte comes back, counted over all rounds.
TEST_F(RelayTest, EchoRoundsFollowOneAnotherAndCountEveryRound)
{
    Prepare(PlainModule());
    const EmulatorRun run = Run(Concat(c_relayStart, {"peer-echo-rounds:100:25", "peer-echo:300", "report"}));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ("ok", run.Value("peer.echo")) << run.out;
    const std::vector<std::string> lines = Lines(run.out);
    EXPECT_EQ(2, std::count(lines.begin(), lines.end(), "peer.echo=ok")) << run.out;
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "peer.echo.to_module=2500")) << run.out;
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "peer.echo.from_module=2500")) << run.out;
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "peer.echo.from_module=300")) << run.out;
}

TEST_F(RelayTest, NoWriteGoesAboveTheConfiguredPacketSize)
{
    Prepare(PlainModule(), "MbcAdapterMaxPacketSize = 1000\n");
    const EmulatorRun run = Run(Concat(c_relayStart, {"peer-both:262144", "report"}));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ("ok", run.Value("peer.both")) << run.out;
    EXPECT_EQ("1000", run.Value("write_max_size"));
    EXPECT_EQ(1u, run.LogCount("Init StlConnection on Client, maxPacketSize: 1000, respTimeout: 8000"));
}

TEST_F(RelayTest, ALostModuleIsRestartedThreeTimesAndTheLimitComesBackAfterItsTimeOut)
{
    Prepare(TestClockModule(), "", true, true);
    Args commands = c_relayStart;
    for (int n = 2; n <= 4; ++n)
        commands = Concat(commands, {"peer-kill-module", "peer-wait-module:" + std::to_string(n)});
    // The clock moves only once the channel's session has taken the peer's answer to its closing
    // (the fourth close by the plug-in): moved before, it would expire the answer's wait, and a
    // session closed on a time-out starts anew.
    commands = Concat(commands, {"peer-kill-module", "wait-log:Restart: false", "peer-wait-session:down",
                                 "wait-log-count:4:Close session: dcDiscByUser", "advance-clock:300000",
                                 "wait-log:Restore restart limit by timeout", "peer-report"});
    const EmulatorRun run = Run(commands);
    ASSERT_EQ(0, run.status) << run.out << run.err;

    std::set<std::string> ports;
    for (int n = 1; n <= 4; ++n)
        ports.insert(PortOf(run.Value("peer.module." + std::to_string(n))));
    EXPECT_EQ(4u, ports.size()) << run.out;  // a new server on a new port each time
    // The refused restart leaves the channel's session down for good: no fifth module starts, not
    // even once the clock has passed the limit's time-out (nothing brings the session up again).
    EXPECT_EQ(4u, run.LogCount("LaunchMediaExe: launching")) << run.log;
    EXPECT_EQ(4u, MediaStarts().size());
    EXPECT_EQ("4", run.Value("peer.modules")) << run.out;
    EXPECT_EQ(3u, run.LogCount("On Disc from client (DorodOvaru) side. Restart: true"));
    EXPECT_EQ(1u, run.LogCount("On Disc from client (DorodOvaru) side. Restart: false"));
    EXPECT_TRUE(run.LogInOrder({"OnStateChanged, TcpServer: Disconnected RestartLimit: 3",
                                "OnStateChanged, TcpServer: Disconnected RestartLimit: 2",
                                "OnStateChanged, TcpServer: Disconnected RestartLimit: 1",
                                "OnStateChanged, TcpServer: Disconnected RestartLimit: 0",
                                "Restore restart limit by timeout: 0->3"}))
        << run.log;
}

// A transfer asked for as soon as the next session is up, while the media module that session
// starts is still on its way: the plug-in drops what comes for a module before the module has
// connected to it, so the remote side sends only once the new module has said hello, and the
// echo goes through it.
TEST_F(RelayTest, ATransferAskedForBeforeTheNextModuleSaidHelloGoesThroughIt)
{
    Prepare(PlainModule());
    const EmulatorRun run =
        Run(Concat(c_relayStart, {"peer-kill-module", "peer-wait-sessions:2", "peer-echo:100000", "peer-report"}));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ("ok", run.Value("peer.echo")) << run.out;
    EXPECT_EQ("100000", run.Value("peer.echo.from_module")) << run.out;
    EXPECT_EQ("2", run.Value("peer.modules")) << run.out;
    EXPECT_EQ(0u, run.LogCount("send data is ignored because socket is null")) << run.log;
}

TEST_F(RelayTest, AMissingMediaModuleEndsTheRelay)
{
    Prepare(PlainModule(), "", false, true);
    const EmulatorRun run =
        Run({"entry:VirtualChannelEntryEx", "connect", "peer-wait-session:up",
             "wait-log:LaunchMediaExe: cannot find MediaExe file by path", "report"});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(1u, run.LogCount("LaunchMediaExe: cannot find MediaExe file by path '" + Folder() + "/RuvirIzediz'"))
        << run.log;
    EXPECT_EQ(0u, run.LogCount("LaunchMediaExe: launching"));
    EXPECT_TRUE(MediaStarts().empty());
}

// A media module file the system will not start (not executable): the launch is refused, the
// relay ends as for a missing module, and the host lives.
TEST_F(RelayTest, AMediaModuleTheSystemRefusesToLaunchEndsTheRelay)
{
    Prepare(PlainModule(), "", false, true);
    ASSERT_TRUE(m_folder->Write("RuvirIzediz", "not a program\n"));
    const EmulatorRun run =
        Run({"entry:VirtualChannelEntryEx", "connect", "peer-wait-session:up",
             "wait-log:LaunchMediaExe: cannot launch MediaExe", "report"});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_TRUE(run.LogInOrder({"LaunchMediaExe: launching MediaExe '" + Folder() + "/RuvirIzediz VMware",
                                "LaunchMediaExe: cannot launch MediaExe",
                                "LaunchMediaExe: the system refused the start: Permission denied (error 13)"}))
        << run.log;
    EXPECT_EQ(0u, run.LogCount("LaunchMediaExe: success"));
    EXPECT_EQ(1u, run.LogCount("LaunchMediaExe: cannot launch MediaExe"));
    EXPECT_TRUE(MediaStarts().empty());
}

// A thread of the host that forks (without exec) right after the launch's report pipe is made:
// its child keeps a copy of that pipe and lives on. The launch succeeds, the media module comes,
// and the host's exit ends the process while that child still lives.
TEST_F(RelayTest, AChildTheHostForksAtTheLaunchHoldsNeitherTheLaunchNorTheExit)
{
    Prepare(PlainModule());
    const std::string fifo = m_folder->Path("host-child");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const EmulatorRun run = RunEmulator(
        m_folder->Module(), Concat({"--peer", "--peer-timeout", "60"}, Concat(c_relayStart, {"report"})),
        WithPreload(BV_HOST_FORK_PRELOAD,
                    {{"RUVIRIZEDIZ_RECORD", m_folder->Path("record.txt")}, {"BV_HOST_FORK_FIFO", fifo}}));

    // The host's child, if it still lives, holds the named pipe open for reading; the writer lets
    // it go.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(writer, 0) << "the host's child had ended before the host did (or was never made)";
    if (writer >= 0)
        ::close(writer);
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_TRUE(run.LogInOrder({"LaunchMediaExe: launching MediaExe", "LaunchMediaExe: success"})) << run.log;
    EXPECT_EQ(1u, MediaStarts().size());
}

TEST_F(RelayTest, TheHostDisconnectingMidTransferLeavesTheHostAliveAndNothingLeaked)
{
    Prepare(PlainModule());
    const EmulatorRun run = Run(Concat(c_relayStart, {"peer-both:8388608:nowait", "peer-wait-progress:1048576",
                                                 "disconnect", "report"}));
    // A leak would make the address sanitizer's leak check fail the run.
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_FALSE(run.Value("write_calls").empty());
    EXPECT_EQ(1u, run.LogCount("ConnectionEventProc Disconnected")) << run.log;
    EXPECT_EQ(0u, run.LogCount("DriverCore delayed cleanup"));
}

TEST_F(RelayTest, ThePacketLossEmulatorLosesAPacketAndTheSessionRecovers)
{
    Prepare(TestClockModule(), "MbcAdapterLoss = dropAfterSec=1; dropWholePack=false\n");
    // Traffic after the start delay, a silence, then traffic again: its first packet is lost, the
    // session breaks, connects anew and a new media module relays again.
    const EmulatorRun run = Run(Concat(c_relayStart, {"advance-clock:2000", "peer-echo:65536", "advance-clock:1000",
                                                 "peer-echo:65536:nowait", "peer-wait-sessions:2",
                                                 "peer-wait-module:2", "peer-echo:65536", "peer-report"}));
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ("ok", run.Value("peer.echo"));
    EXPECT_EQ("2", run.Value("peer.modules"));
    EXPECT_TRUE(run.LogInOrder({"Dropper] | [Info] |enabled", "WaitStartTime -> WaitSilence", "WaitSilence -> Completed",
                                "drop ", "Disconnected: 0x"}))
        << run.log;
    EXPECT_EQ(1u, run.LogCount("Dropper] | [Info] |drop "));
}

TEST_F(RelayTest, TheEchoSelfTestAnswersTheNumbersInsteadOfTheBridge)
{
    Prepare(PlainModule(), "VMwareClientEntryPoint = VMwareEchoTest\n");
    const EmulatorRun run = Run({"entry:VirtualChannelEntryEx", "connect", "chunk-size:700", "send-numbers:10000:400",
                                 "wait-writes:25", "settle", "expect-echo", "report"});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ("match", run.Value("echo"));
    EXPECT_EQ(1u, run.LogCount("Entry: VMwareEchoTest"));
    EXPECT_EQ(1u, run.LogCount("Packet received, percent: 100"));
    EXPECT_EQ(0u, run.LogCount("Test failed"));
    EXPECT_EQ(0u, run.LogCount("LaunchMediaExe"));
}

TEST_F(RelayTest, TheEntryPointKeySelectsTheModeByItsExactName)
{
    struct Case
    {
        std::string value;
        std::string entry;
        std::string line;
    };
    const Case cases[] = {
        {"vmwareechotest", "1", "Entry: StartVdiRuvirIzediz"},
        {"StartVdiRuvirIzediz", "1", "Entry: StartVdiRuvirIzediz"},
        {"Undefined", "0", "Entry: Undefined names no mode, nothing is started"},
    };
    for (const Case& c : cases)
    {
        Prepare(PlainModule(), "VMwareClientEntryPoint = " + c.value + "\n");
        const EmulatorRun run = Run({"entry:VirtualChannelEntryEx"});
        ASSERT_EQ(0, run.status) << run.out << run.err;
        EXPECT_EQ(c.entry, run.Value("entry.VirtualChannelEntryEx")) << c.value;
        EXPECT_EQ(1u, run.LogCount(c.line)) << c.value << "\n" << run.log;
    }
}

TEST_F(RelayTest, ACrashOnRequestEndsTheHostProcessAsAsked)
{
    Prepare(PlainModule(), R"(DoCrashJSON = {"time_ms": 1, "crash_type": "Assert"})" "\n");
    const EmulatorRun run = Run({"entry:VirtualChannelEntryEx", "wait-log:never written"});
    EXPECT_NE(0, run.status);
    EXPECT_NE(std::string::npos, run.err.find("Winter is coming")) << run.err;
    EXPECT_EQ(1u, run.LogCount("DoCrashJSON setup. Going to crash in time"));
}

// The host calls the entry on a thread of its own that then ends, and runs the connection on
// another (made before the first ended, so the threads the module starts at the connect are the
// first to be offered the ended thread's id). The disconnect comes on the connection's thread, as
// the entry's is gone; the reconnect opens the channel again.
TEST_F(RelayTest, AnEntryThreadThatEndedLeavesTheRelayTheDisconnectAndTheReconnectWorking)
{
    Prepare(PlainModule());
    const EmulatorRun run = Run({"thread:Entry", "entry:VirtualChannelEntryEx", "thread:Connection", "initialized",
                                 "end-thread:Entry", "connect", "peer-wait-session:up", "peer-wait-module",
                                 "peer-echo:100000", "disconnect", "connect", "disconnect"});

    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ("ok", run.Value("peer.echo")) << run.out;
    EXPECT_EQ("2", run.Value("open_calls"));
    EXPECT_TRUE(run.LogInOrder({"ConnectionEventProc Disconnected", "clear on another thread: the entry's thread has ended",
                                "ConnectionEventProc VirtualChannelOpen 'BvHbVCh' OK",
                                "ConnectionEventProc Disconnected", "multiple clear"}))
        << run.log;
}

namespace
{
    // The value of "<key>=<value>" in a media module's start line, up to the next space.
    std::string StartValue(const std::string& start, const std::string& key)
    {
        const std::size_t at = start.find(key + "=");
        if (at == std::string::npos)
            return "";
        const std::size_t from = at + key.size() + 1;
        return start.substr(from, start.find(' ', from) - from);
    }

    // A connection to the port that says a hello of the module's form and reads: the number of
    // bytes it got before the relay closed it, -1 when it was not closed within the limit, -2 when
    // it could not connect.
    int IntrudeAndRead(int port)
    {
        TestSupport::Fd fd = TestSupport::ConnectLoopback(port);
        if (!fd.Valid())
            return -2;
        TestSupport::SendAll(fd.Get(), "H hello from a stranger");
        if (!TestSupport::PeerClosed(fd.Get(), 30000))
            return -1;
        return 0;
    }

    // IntrudeAndRead in a child process of user 65534 (when this process may become it): its
    // result as the child's exit code (100 + the result), its pid in 'pid'.
    int IntrudeAsAnotherUser(int port, pid_t& pid)
    {
        pid = ::fork();
        if (pid == 0)
        {
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(99);
            ::_exit(100 + IntrudeAndRead(port));
        }
        int status = -1;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -3;
        return WEXITSTATUS(status) - 100;
    }
}

// While the media module takes its time to start (it waits for a gate before it connects), a
// process of another user and one of the same user, neither started by the module, connect first
// to the port on the module's command line and say a hello; then a few connect and close at once.
// Each is closed without a byte and named in a warning; none spends a restart, and the module,
// once it connects, is served: the echo passes through it.
TEST_F(RelayTest, OnlyTheStartedModuleIsServedOthersConnectingFirstAreClosedAndNamed)
{
    Prepare(PlainModule());
    const std::string gate = m_folder->Path("gate");
    const std::unique_ptr<RunningProgram> host = StartGatedEcho(gate);
    const std::vector<std::string> starts = WaitStarts(1);
    ASSERT_EQ(1u, starts.size());
    const int port = std::atoi(PortOf(starts[0]).c_str());
    ASSERT_GT(port, 0) << starts[0];

    pid_t other = 0;
    EXPECT_EQ(0, IntrudeAsAnotherUser(port, other)) << "the other user's connection got bytes or stayed open";
    EXPECT_EQ(0, IntrudeAndRead(port)) << "the same user's connection got bytes or stayed open";
    for (int i = 0; i < 4; ++i)
        TestSupport::ConnectLoopback(port).Close();
    WriteFile(gate, "");

    const EmulatorRun run = host->Finish();
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ("ok", run.Value("peer.echo")) << run.out;
    EXPECT_EQ("4096", run.Value("peer.echo.from_module")) << run.out;
    EXPECT_EQ("1", run.Value("peer.modules")) << run.out;
    const std::string uid = ::geteuid() == 0 ? "65534" : std::to_string(::geteuid());
    EXPECT_EQ(1u, run.LogCount("is refused: not the media module (uid " + uid + ", pid " + std::to_string(other) + ")"))
        << run.log;
    EXPECT_EQ(1u, run.LogCount("is refused: not the media module (uid " + std::to_string(::geteuid()) + ", pid " +
                               std::to_string(::getpid()) + ")"))
        << run.log;
    EXPECT_EQ(6u, run.LogCount("is refused: not the media module")) << run.log;
    EXPECT_EQ(0u, run.LogCount("Restart: ")) << run.log;
    EXPECT_EQ(1u, run.LogCount("OnStateChanged, TcpServer: Connected RestartLimit: 3")) << run.log;
    EXPECT_EQ(1u, MediaStarts().size());
}

// A media module that ends at its start, before it connects: each end is an error line with how
// it ended and a lost module: three restarts, then the refusal.
TEST_F(RelayTest, AModuleThatEndsAtItsStartIsLostRestartedAndRefusedAfterTheLimit)
{
    struct Case
    {
        const char* atStart;
        const char* line;
    };
    const Case cases[] = {{"exit:1", "RuvirIzediz ended before it connected: exit status 1"},
                          {"segv", "RuvirIzediz ended before it connected: signal 11"}};
    for (const Case& c : cases)
    {
        Prepare(PlainModule(), "", true, true);
        const EmulatorRun run = RunEmulator(
            m_folder->Module(),
            {"--peer", "--peer-timeout", "60", "entry:VirtualChannelEntryEx", "connect", "peer-wait-session:up",
             "wait-log:Restart: false", "peer-report"},
            {{"RUVIRIZEDIZ_RECORD", m_folder->Path("record.txt")}, {"RUVIRIZEDIZ_AT_START", c.atStart}});
        ASSERT_EQ(0, run.status) << c.atStart << "\n" << run.out << run.err;
        EXPECT_EQ(4u, run.LogCount(c.line)) << c.atStart << "\n" << run.log;
        EXPECT_EQ(4u, run.LogCount("LaunchMediaExe: launching")) << c.atStart;
        EXPECT_EQ(4u, MediaStarts().size()) << c.atStart;
        EXPECT_EQ(3u, run.LogCount("On Disc from client (DorodOvaru) side. Restart: true")) << c.atStart;
        EXPECT_EQ(1u, run.LogCount("On Disc from client (DorodOvaru) side. Restart: false")) << c.atStart;
        EXPECT_EQ("0", run.Value("peer.modules")) << c.atStart << "\n" << run.out;
    }
}

// A media module killed while it waits to connect: its end is a lost module, a second one starts
// and, once it connects, relays.
TEST_F(RelayTest, AModuleKilledBeforeItConnectsIsLostAndTheNextOneRelays)
{
    Prepare(PlainModule());
    const std::string gate = m_folder->Path("gate");
    const std::unique_ptr<RunningProgram> host = StartGatedEcho(gate);
    std::vector<std::string> starts = WaitStarts(1);
    ASSERT_EQ(1u, starts.size());
    const pid_t first = static_cast<pid_t>(std::atol(StartValue(starts[0], "pid").c_str()));
    ASSERT_GT(first, 0) << starts[0];
    ASSERT_EQ(0, ::kill(first, SIGKILL));
    starts = WaitStarts(2);
    ASSERT_EQ(2u, starts.size());
    WriteFile(gate, "");

    const EmulatorRun run = host->Finish();
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ("ok", run.Value("peer.echo")) << run.out;
    EXPECT_EQ("1", run.Value("peer.modules")) << run.out;
    EXPECT_EQ(1u, run.LogCount("RuvirIzediz ended before it connected: signal 9")) << run.log;
    EXPECT_EQ(1u, run.LogCount("On Disc from client (DorodOvaru) side. Restart: true")) << run.log;
    EXPECT_EQ(2u, run.LogCount("LaunchMediaExe: launching"));
    EXPECT_NE(PortOf(starts[0]), PortOf(starts[1]));
}
