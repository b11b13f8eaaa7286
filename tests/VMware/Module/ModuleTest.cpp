// The plug-in module end to end: the host emulator loads the built module (or the probe module,
// the same module with a probe client where the framework starts) in a fresh process per case
// and drives it through the exported entries and the host's table only; the checks read what the
// emulator counted and what the module logged.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "VMware/Module/EmulatorRun.h"

using namespace ModuleTest;

namespace
{
    using Args = std::vector<std::string>;

    // A whole record of the early log file: the CSV line ends with the text.
    std::string Record(const std::string& text) { return "|" + text + "\n"; }

    // ---- the entries and the table check ------------------------------------------------------

    struct EntryCase
    {
        // Also the first part of the generated test's name, so it must be unique and hold letters,
        // digits and underscores only.
        const char* name;
        // Indexes the table of entry names in the test: false is row 0, true is row 1.
        bool extended;
        // Emulator switches that shape the host's table; they come before the entry command on the
        // command line.
        Args options;
        bool nullTable;
        // The record's whole text, not a part of it: "Entry check: ok" must not also match the
        // longer "Entry check: ok, has magic number ...".
        std::string checkText;
        // What the entry returns. A passed check does not imply 1: ExNullInitHandle logs "ok" and
        // still returns 0.
        int result;
    };

    // Sizes 39 and 40 sit on either side of the smallest accepted table, and the larger ones carry
    // a word that the check reports. The marker is given in decimal and logged in hex: 1179796560
    // is 0x46524450 and 464384013 is 0x1badf00d. In the Size48 cases the failure is the null write
    // function; the other word is only reported beside it.
    const EntryCase c_entryCases[] = {
        {"Size40", false, {}, false, "Entry check: ok", 1},
        {"Size39", false, {"--cb-size", "39"}, false, "Entry check: failed 'cbSize less than required'", 0},
        {"Size44Marker", false, {"--cb-size", "44", "--marker", "1179796560"}, false,
         "Entry check: ok, has magic number '0x46524450' that is expected", 1},
        {"Size48OtherWordNullWrite", false, {"--cb-size", "48", "--marker", "464384013", "--null-fn", "write"}, false,
         "Entry check: failed 'empty pointer', has magic number '0x1badf00d' that is not expected", 0},
        {"NullTable", false, {}, true, "Entry check: failed 'empty pointer'", 0},
        {"ExSize40", true, {}, false, "Entry check: ok", 1},
        {"ExSize39", true, {"--cb-size", "39"}, false, "Entry check: failed 'cbSize less than required for ex'", 0},
        {"ExSize44Marker", true, {"--cb-size", "44", "--marker", "1179796560"}, false,
         "Entry check: ok, ex has magic number '0x46524450' that is expected", 1},
        {"ExSize48OtherWordNullWrite", true, {"--cb-size", "48", "--marker", "464384013", "--null-fn", "write"},
         false, "Entry check: failed 'empty pointer', ex has magic number '0x1badf00d' that is not expected", 0},
        {"ExNullTable", true, {}, true, "Entry check: failed 'empty ex pointer'", 0},
        {"ExNullInitHandle", true, {"--null-init-handle"}, false, "Entry check: ok", 0},
    };

    // GoogleTest finds this through the argument's namespace, so it must stay in the namespace of
    // EntryCase; a failure then shows the case's name instead of the struct's bytes.
    void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

    // The parameter is a case and an index, 0 for the long entry name and 1 for the short one.
    class EntryCheckTest : public ::testing::TestWithParam<std::tuple<EntryCase, int>>
    {
    };

    // Both names of each flavour behave the same: each case runs through both.
    TEST_P(EntryCheckTest, LogsTheCheckAndStartsOnlyAGoodTable)
    {
        const EntryCase& c = std::get<0>(GetParam());
        const char* const names[2][2] = {{"VirtualChannelEntry", "VChEntry"}, {"VirtualChannelEntryEx", "VChEntryEx"}};
        // The bool picks the flavour and the int the length: an extended case with 1 gives
        // names[1][1], "VChEntryEx".
        const std::string entry = names[c.extended][std::get<1>(GetParam())];
        const EmulatorRun run =
            RunEmulator(PlainModule(), Concat(c.options, {"entry:" + entry + (c.nullTable ? ":null" : "")}));

        // A refused entry is a normal outcome for the emulator, so the status is 0 in the failing
        // cases too; the entry's own answer is read from the output below.
        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ(std::to_string(c.result), run.Value("entry." + entry));
        EXPECT_EQ(1u, run.LogCount(Record(c.checkText))) << run.log;
        const bool started = c.result == 1;
        // A refusal has to come before anything is started: neither the driver's start is logged
        // nor the host's init function called.
        EXPECT_EQ(started ? 1u : 0u, run.LogCount("InitializeDriver entered"));
        EXPECT_EQ(started ? "1" : "0", run.Value("init_calls"));
    }

    // 11 cases times 2 names give 22 tests, each with an emulator process of its own.
    INSTANTIATE_TEST_SUITE_P(Tables, EntryCheckTest,
                             ::testing::Combine(::testing::ValuesIn(c_entryCases), ::testing::Values(0, 1)),
                             [](const auto& info) {
                                 // Gives names such as "Size40_Long" and "ExSize39_Short";
                                 // GoogleTest rejects duplicates.
                                 return std::string(std::get<0>(info.param).name) +
                                        (std::get<1>(info.param) == 0 ? "_Long" : "_Short");
                             });

    TEST(ModuleStartTest, HostInitFailureFailsTheEntry)
    {
        // The table itself is good, but the host's init call answers 5. The connect that follows
        // checks that a failed entry left no callback behind.
        const EmulatorRun run = RunEmulator(PlainModule(), {"--init-rc", "5", "entry:VChEntry", "connect"});

        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ("0", run.Value("entry.VChEntry"));
        // The order shows that the failure comes from the host's init call, after the check passed
        // and the core was begun, and that the host's code 5 reaches the log.
        EXPECT_TRUE(run.LogInOrder({"Entry check: ok", "InitializeDriver entered", "DriverCore",
                                    "InitDriverInstance cannot create Core: CreateDriver VirtualChannelInit "
                                    "'BvHbVCh' failed: 5",
                                    "InitializeDriver, failed"}))
            << run.log;
        // Nothing stays: the host's later events reach no callback.
        EXPECT_EQ("0", run.Value("open_calls"));
        // The failed start must have released what it made at once, leaving nothing for the
        // process's exit.
        EXPECT_EQ(0u, run.LogCount("DriverCore delayed cleanup"));
    }

    TEST(ModuleStartTest, GoodStartRegistersTheChannelAndOpensItOnConnect)
    {
        // The flag is read on both sides of the entry to show that the entry sets it. No
        // disconnect is sent before terminate, which is what leaves the client objects to the late
        // cleanup checked at the end.
        const EmulatorRun run =
            RunEmulator(PlainModule(), {"read-byte:g_debugModeNoConsole", "entry:VirtualChannelEntry",
                                        "read-byte:g_debugModeNoConsole", "initialized", "connect:srv-7",
                                        "init-event:2", "send:100", "terminate"});

        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ("1", run.Value("entry.VirtualChannelEntry"));
        // The same key is printed twice with different values, so the raw output is searched: the
        // flag must be 0 before the entry and 1 after it, on adjacent lines.
        EXPECT_NE(std::string::npos, run.out.find("byte.g_debugModeNoConsole=0\nentry.VirtualChannelEntry=1\n"
                                                  "byte.g_debugModeNoConsole=1\n"));
        EXPECT_EQ("BvHbVCh", run.Value("init_channel"));
        EXPECT_EQ("0", run.Value("init_options"));
        EXPECT_EQ("BvHbVCh", run.Value("open_channel"));
        EXPECT_EQ("0", run.Value("open_handle_mismatch"));
        // Termination alone does not make the module close the channel.
        EXPECT_EQ("0", run.Value("close_calls"));
        EXPECT_TRUE(run.LogInOrder({"PCHANNEL_ENTRY_POINTS sz '40' vs '40' passed",
                                    "CreateDriver VirtualChannelInit 'BvHbVCh' OK",
                                    "ConnectionEventProc Remote side initialized",
                                    "ConnectionEventProc VirtualChannelOpen 'BvHbVCh' OK, server: srv-7",
                                    "ConnectionEventProc eventType: 2",
                                    "ConnectionEventProc The client has been terminated"}))
            << run.log;
        // The application start ran with the module's path; its handle, the log set-up and the started
        // client mode (the media bridge) are the client objects, cleaned up late since the host never
        // reported a disconnect.
        const std::string module = QFileInfo(BV_MODULE).canonicalFilePath().toStdString();
        const std::string frameworks = QFileInfo(BV_MODULE).canonicalPath().toStdString() + "/../Frameworks";
        // The application start runs inside the entry: its last line, "StartUp done", must come
        // before the first event the host sends.
        EXPECT_TRUE(run.LogInOrder({"Entry check: ok", "InitializeDriver entered", "[_R.Loading] | [Info] |main()",
                                    "DYLD_LIBRARY_PATH=", " Started...", "Binary: " + module + "\n",
                                    "CreateDriver, StartUp done for BV VMware plugin",
                                    "ConnectionEventProc Remote side initialized"}))
            << run.log;
        // The log holds the cleaned path, so "/x/plugins/../Frameworks" would appear as
        // "/x/Frameworks"; Record makes sure nothing follows it.
        EXPECT_EQ(1u, run.LogCount(Record("DYLD_LIBRARY_PATH=" +
                                          QDir::cleanPath(QString::fromStdString(frameworks)).toStdString())));
        EXPECT_EQ(1u, run.LogCount("Entry: StartVdiRuvirIzediz"));
        EXPECT_EQ(1u, run.LogCount("DriverCore delayed cleanup for 3 obj:"));
    }

    TEST(ModuleStartTest, DisconnectEndsTheApplicationStart)
    {
        // The second disconnect finds the client objects already gone: it is logged as "multiple
        // clear" and must do no harm.
        const EmulatorRun run = RunEmulator(PlainModule(), {"entry:VChEntry", "connect", "disconnect", "disconnect"});

        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_TRUE(run.LogInOrder({"CreateDriver, StartUp done for BV VMware plugin", "ConnectionEventProc Disconnected",
                                    "ConnectionEventProc Disconnected", "multiple clear"}))
            << run.log;
        // Everything was released at the disconnect, so the exit has nothing to clean up.
        EXPECT_EQ(0u, run.LogCount("DriverCore delayed cleanup"));
    }

    // As an observed RDP client: extended entry, table size 80 with the marker, every call on
    // one host thread, a server name without a terminating zero, completions that lag behind.
    TEST(ModuleStartTest, RealClientBehaviour)
    {
        // 300 packets of 1400 bytes, each sent as two chunks of 700. The probe gets every pair
        // joined and echoes it once, hence 300 writes rather than 600.
        const EmulatorRun run = RunEmulator(ProbeModule(), {"--real-client", "entry:VirtualChannelEntryEx",
                                                            "connect:rdp-host", "chunk-size:700", "send:1400:300",
                                                            "wait-writes:300", "settle", "expect-echo"});

        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ("1", run.Value("entry.VirtualChannelEntryEx"));
        EXPECT_EQ(1u, run.LogCount(Record("Entry check: ok, ex has magic number '0x46524450' that is expected")));
        // The first number is the size the module requires, the second the size the host gave; a
        // larger table is accepted.
        EXPECT_EQ(1u, run.LogCount("PCHANNEL_ENTRY_POINTS_EX sz '40' vs '80' passed"));
        // Record demands the line's end right after "rdp-host": reading past the unterminated name
        // would add characters and break the match.
        EXPECT_EQ(1u, run.LogCount(Record("ConnectionEventProc VirtualChannelOpen 'BvHbVCh' OK, server: rdp-host")));
        EXPECT_EQ("match", run.Value("echo"));
        EXPECT_EQ("300", run.Value("completed"));
        EXPECT_EQ("0", run.Value("write_init_handle_mismatch"));
        EXPECT_EQ("0", run.Value("write_user_data_mismatch"));
        // Completions lag behind, so the module must keep each buffer alive and untouched until
        // the host reports its write completed.
        EXPECT_EQ("0", run.Value("write_changed_before_completion"));
    }

    TEST(ModuleStartTest, RealClientGivesUpWhenTheEntryFails)
    {
        // Here the failing init call meets a scenario that still has a connect to run after the
        // entry.
        const EmulatorRun run =
            RunEmulator(PlainModule(), {"--real-client", "--init-rc", "5", "entry:VirtualChannelEntryEx", "connect"});

        // The connection it was asked to make was not made: the scenario fails.
        ASSERT_EQ(5, run.status) << run.err;
        EXPECT_EQ("0", run.Value("entry.VirtualChannelEntryEx"));
        EXPECT_EQ("1", run.Value("connection_failed"));
        // The emulator names the command it had to skip and why, so a scenario cannot pass without
        // having connected.
        EXPECT_EQ("connect: the connection failed (the entry returned 0)", run.Value("not_run"));
        // A client whose entry failed sends the module no event at all.
        EXPECT_EQ("0", run.Value("init_events"));

        // With nothing left to run, the failed connection is the scenario's whole answer.
        const EmulatorRun last =
            RunEmulator(PlainModule(), {"--real-client", "--init-rc", "5", "entry:VirtualChannelEntryEx"});
        // The same failure without a connect after it: no command was skipped, so the status is 0
        // although the connection failed.
        ASSERT_EQ(0, last.status) << last.err;
        EXPECT_EQ("1", last.Value("connection_failed"));
        EXPECT_EQ("", last.Value("not_run"));
    }

    TEST(ModuleStartTest, ExceptionInTheStartUpFailsTheEntryAndTheHostLives)
    {
        // The variable makes the probe throw while the framework starts. The later connect and
        // send show that the host can carry on after the refused entry.
        const EmulatorRun run =
            RunEmulator(ProbeModule(), {"entry:VChEntry", "connect", "send:10"}, {{"BV_PROBE_START", "throw"}});

        // The exception has to be caught inside the entry: let out into the host, it would end the
        // process and the status would not be 0.
        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ("0", run.Value("entry.VChEntry"));
        EXPECT_TRUE(run.LogInOrder({"InitializeDriver entered", "VChEntry: exception: ", "Probe start refused"}))
            << run.log;
    }

    // (What the module exports, exactly, is ModuleBoundaryTest's.)

    // The entry modes register from files nothing else in the module refers to: only a whole
    // archive brings them in. The probe runs the delayed initialisers and asks the registry.
    TEST(ModuleExportsTest, StaticRegistrationsArePresentInTheModule)
    {
        const EmulatorRun run = RunEmulator(ProbeModule(), {"entry:VChEntry"});

        ASSERT_EQ(0, run.status) << run.err;
        // Each 1 means that the registry found the mode; a registration dropped by the linker
        // would change the record and bring the count to 0.
        EXPECT_EQ(1u, run.LogCount(Record("Probe: entry modes entry_help=1 LogDecr=1 LogDecrPath=1 MapCryptoStorage=1"))) << run.log;
    }

    TEST(ModulePathTest, ModuleLoadedThroughALinkAndDotDotGivesTheRealPath)
    {
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath("a/b"));
        const QString link = dir.path() + "/a/b/probe-link.so";
        ASSERT_TRUE(QFile::link(BV_PROBE_MODULE, link));
        // Joined as plain text so that "/../" stays in the path given to the loader.
        const std::string viaDots = (dir.path() + "/a/b/../b/probe-link.so").toStdString();

        const EmulatorRun run = RunEmulator(viaDots, {"entry:VChEntry"});

        ASSERT_EQ(0, run.status) << run.err;
        // canonicalFilePath resolves both links and dots, so the module must report the built
        // file, not the link in the temporary folder. Folders derived from the module's path
        // depend on this.
        const std::string real = QFileInfo(BV_PROBE_MODULE).canonicalFilePath().toStdString();
        EXPECT_EQ(1u, run.LogCount(Record("Probe: module path " + real))) << run.log;
    }

    // ---- the channel through the probe ----------------------------------------------------------

    const Args c_probeStart = {"entry:VChEntryEx", "connect"};

    TEST(ModuleChannelTest, ChunksAreJoinedIntoPackets)
    {
        // The fields are flags, chunk size and total size; flag 1 marks the first chunk, 2 the
        // last, 0 a middle one and 3 a whole packet. Three chunks of 500 make one packet of 1500,
        // and the single chunk of 1600 is exactly at the limit.
        const EmulatorRun run = RunEmulator(
            ProbeModule(), Concat(c_probeStart, {"chunk:1:500:1500", "chunk:0:500:1500", "chunk:2:500:1500",
                                                 "chunk:3:1600:1600", "wait-writes:2", "settle", "write-sizes",
                                                 "expect-echo"}));

        ASSERT_EQ(0, run.status) << run.err;
        // One write per joined packet; chunks passed on singly would show as 500,500,500,1600.
        EXPECT_EQ("1500,1600", run.Value("write_sizes"));
        EXPECT_EQ("match", run.Value("echo"));
        EXPECT_TRUE(run.LogInOrder({"Probe: packet 1500 ", "Probe: packet 1600 "})) << run.log;
    }

    TEST(ModuleChannelTest, ForeignOpenHandlesAreIgnoredSilently)
    {
        // Both foreign chunks are well formed (flags 3, 100 of 100 bytes), so the handle is the
        // only reason to ignore them. The good packet of 10 bytes after them shows that the
        // channel still works.
        const EmulatorRun run = RunEmulator(
            ProbeModule(), Concat(c_probeStart, {"chunk-handle:2457:3:100:100", "chunk-handle:0:3:100:100",
                                                 "send:10", "wait-writes:1", "settle", "write-sizes"}));

        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ("10", run.Value("write_sizes"));
        EXPECT_EQ(1u, run.LogCount("Probe: packet "));
        // Data for another handle is not a broken contract, so it leaves no line in the log.
        EXPECT_EQ(0u, run.LogCount("data chunk dropped"));
    }

    TEST(ModuleChannelTest, ContractBreakingChunksAreDroppedAndTheHostLives)
    {
        // The first four chunks each break one rule. Then 600 of 1000 bytes is accepted as a
        // start, and the next 600 would make 1200, so the packet is given up. That leaves no
        // packet open, and the two chunks of 10 bytes arrive without a first. Only the final 50
        // bytes are good.
        const EmulatorRun run = RunEmulator(
            ProbeModule(),
            Concat(c_probeStart, {"chunk-null:3:10:10", "chunk:3:0:10", "chunk:3:10:0", "chunk:3:1601:1601",
                                  "chunk:1:600:1000", "chunk:2:600:1000", "chunk:0:10:100", "chunk:2:10:100",
                                  "send:50", "wait-writes:1", "settle", "write-sizes"}));

        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ("50", run.Value("write_sizes"));
        for (const char* reason : {"null data", "zero length", "zero total length", "chunk of 1601 bytes above 1600",
                                   "chunks exceed their total 1000"})
            EXPECT_EQ(1u, run.LogCount(std::string("data chunk dropped, ") + reason)) << reason;
        // The middle chunk and the last chunk that follow the abandoned packet; neither may be
        // joined to its remains.
        EXPECT_EQ(2u, run.LogCount("data chunk dropped, chunk without a first"));
        EXPECT_EQ(1u, run.LogCount("Probe: packet ")) << run.log;
    }

    // Servers that stream the channel announce up to 32 KiB per packet: it goes on piece by piece.
    TEST(ModuleChannelTest, PacketsAbove1600GoOnChunkByChunk)
    {
        // 32768 bytes are 20 pieces of 1600 (32000) and one of 768, which makes 21 packets and 21
        // writes.
        const EmulatorRun run = RunEmulator(
            ProbeModule(), Concat(c_probeStart, {"send:32768", "wait-writes:21", "settle", "expect-echo"}));

        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ("match", run.Value("echo"));
        EXPECT_EQ("21", run.Value("write_calls"));
        // No write exceeds one chunk, which shows that the large packet was never joined.
        EXPECT_EQ("1600", run.Value("write_max_size"));
        EXPECT_EQ(20u, run.LogCount("Probe: packet 1600 "));
        EXPECT_EQ(1u, run.LogCount("Probe: packet 768 "));
    }

    TEST(ModuleSendTest, ThousandOutstandingWritesIsTheLimit)
    {
        // The host holds every completion. Of 1001 packets 1000 are written and the last is
        // refused. Each "complete:1" then frees one place, so the next send goes through as write
        // 1001, and the one after it as write 1002.
        const EmulatorRun run = RunEmulator(
            ProbeModule(), Concat({"--writes", "hold"},
                                  Concat(c_probeStart, {"send:8:1001", "wait-writes:1000", "complete:1", "send:8",
                                                        "wait-writes:1001", "complete:1", "send:8",
                                                        "wait-writes:1002"})));

        ASSERT_EQ(0, run.status) << run.err;
        // The peak stays at 1000 even after the later sends, since each of them fills a place just
        // freed.
        EXPECT_EQ("1000", run.Value("outstanding_max"));
        EXPECT_EQ(1u, run.LogCount(Record("SendPacket cannot send packet, ll queue is full")));
        // Logged once, not for each of the many packets queued above 32.
        EXPECT_EQ(1u, run.LogCount(Record("List to send size > 32")));
        // Sequence numbers start at 0, so 1000 is the 1001st packet, the one that found the queue
        // full.
        EXPECT_EQ(1u, run.LogCount(Record("Probe: result Failed seq 1000")));
        // A result runs after the packets that came with its completion; the next round trip
        // shows it.
        EXPECT_EQ(1u, run.LogCount(Record("Probe: result Ok seq 0")));
    }

    TEST(ModuleSendTest, CompletionsAndCancellationsFindTheirPacketsByUserData)
    {
        // Packets 0 to 3 are outstanding. The newest, 3, completes first, then the oldest, 0, is
        // cancelled, and 1 and 2 complete together. An event without user data must match no
        // packet. Packet 4 then takes the normal way, and the last two sends give its result the
        // round trips it needs to appear.
        const EmulatorRun run = RunEmulator(
            ProbeModule(), Concat({"--writes", "hold"},
                                  Concat(c_probeStart, {"send:8:4", "wait-writes:4", "complete-newest:1", "cancel:1",
                                                        "complete:all", "write-event-null", "send:8", "wait-writes:5",
                                                        "complete:all", "send:8", "wait-writes:6", "send:8",
                                                        "wait-writes:7"})));

        ASSERT_EQ(0, run.status) << run.err;
        // The results follow the order of the host's events, not that of sending: a module that
        // assumed first in, first out would report packet 0 where 3 is expected.
        EXPECT_TRUE(run.LogInOrder({"Probe: result Ok seq 3", "Probe: result RemoteNotReady seq 0",
                                    "Probe: result Ok seq 1", "Probe: result Ok seq 2"}))
            << run.log;
        EXPECT_EQ(1u, run.LogCount(Record("Probe: result Ok seq 4")));
        EXPECT_EQ(1u, run.LogCount(Record("OnWriteCompleted pUserData is empty")));
        EXPECT_EQ("0", run.Value("write_changed_before_completion"));
        // Every completion that carried user data found its packet.
        EXPECT_EQ(0u, run.LogCount("cannot find SendData"));
    }

    TEST(ModuleSendTest, HostWriteErrorFailsThePacket)
    {
        // Each write call returns 7. wait-writes counts failed calls too, so the scenario goes on;
        // the second send gives the first packet's result a round trip to appear in the log.
        const EmulatorRun run = RunEmulator(
            ProbeModule(), Concat({"--write-rc", "7"}, Concat(c_probeStart, {"send:8", "wait-writes:1", "send:8",
                                                                            "wait-writes:2"})));

        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ(2u, run.LogCount("VirtualChannelWrite to channel 'BvHbVCh' handle '81' failed '7'"));
        // Only the first packet's result is checked, since no round trip follows the second.
        EXPECT_EQ(1u, run.LogCount(Record("Probe: result Failed seq 0"))) << run.log;
    }

    // ---- disconnect and exit --------------------------------------------------------------------

    TEST(ModuleLifeTest, DisconnectDestroysTheClientObjectsNewestFirst)
    {
        // The second connect opens the channel again, but the client objects were made by the
        // entry and are not made anew, so the last 10 bytes reach no client.
        const EmulatorRun run = RunEmulator(
            ProbeModule(), Concat(c_probeStart, {"send:10", "wait-writes:1", "disconnect", "disconnect", "connect",
                                                 "send:10"}));

        ASSERT_EQ(0, run.status) << run.err;
        // The marker was made before the client's thread and therefore goes last, after the client
        // and its thread have ended.
        EXPECT_TRUE(run.LogInOrder({"ConnectionEventProc Disconnected", "Probe: client destroyed", "Probe: thread end",
                                    "Probe: marker destroyed", "ConnectionEventProc Disconnected", "multiple clear",
                                    "ConnectionEventProc VirtualChannelOpen 'BvHbVCh' OK",
                                    "Data received but there wasn't initializing, ignore the data"}))
            << run.log;
        // Only the second disconnect is a repeat.
        EXPECT_EQ(1u, run.LogCount("multiple clear"));
        EXPECT_EQ(0u, run.LogCount("DriverCore delayed cleanup"));
        EXPECT_EQ("2", run.Value("open_calls"));
    }

    TEST(ModuleLifeTest, ExitWithoutDisconnectCleansUpLate)
    {
        const EmulatorRun run = RunEmulator(ProbeModule(), Concat(c_probeStart, {"send:10", "wait-writes:1"}));

        ASSERT_EQ(0, run.status) << run.err;
        // The list names the objects in the order they were made, the marker first; their
        // destruction then runs the other way round, as at a disconnect.
        EXPECT_TRUE(run.LogInOrder({"DriverCore delayed cleanup for 2 obj:", "Probe::Marker", "Probe::ClientThread",
                                    "Probe: client destroyed", "Probe: thread end", "Probe: marker destroyed"}))
            << run.log;
    }

    // The client objects belong to the entry thread: a host that reports the disconnect on
    // another thread breaks the channel's contract.
    TEST(ModuleLifeTest, DisconnectOnAnotherThreadIsFatal)
    {
        // Commands after "thread:Other" run on a second host thread, while the entry ran on the
        // first.
        const EmulatorRun run =
            RunEmulator(ProbeModule(), Concat(c_probeStart, {"thread:Other", "disconnect"}));

        EXPECT_NE(0, run.status);
        // The text of the failed thread check must be on the error stream, so that a crash for
        // another reason does not pass as the expected end.
        EXPECT_NE(std::string::npos, run.err.find("Current()")) << run.err;
    }
}
