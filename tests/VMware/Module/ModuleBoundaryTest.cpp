// The module's boundary as a host meets it: the names its dynamic table defines, a host that
// unloads the module and loads it again for a second connection, and a host that exits while one
// of its threads is inside the module's callback. Each run is a fresh host emulator process;
// the verdicts are its exit status, its output and the module's log.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "TestSupport/ForkedProcess.h"
#include "VMware/Module/EmulatorRun.h"

using namespace ModuleTest;

namespace
{
    using Names = std::set<std::string>;

    const std::string c_wstring =
        "std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> > const&";

    // What the plug-in exports: the channel entries, the application start, its logging category
    // and console flag, the self-tests for test runners, the diagnostic lines, the build flag and
    // the crasher's global. Nothing else: no template instance, no inline static, no stand-in.
    const Names c_exported = {
        "VirtualChannelEntry", "VChEntry", "VirtualChannelEntryEx", "VChEntryEx",
        "AppStart", "AppStartWithAsyncDest", "g_qtLogCatergoryAppStart", "g_debugModeNoConsole",
        "TestQtLogHook()", "ESS::RunEssAssertElseTests()",
        "Utils::StringCaseConvTest()", "Utils::SplitTest()", "Utils::TestRawCrc32()", "Utils::Random::Test()",
        "Utils::MutexedTest()", "Utils::WeakRefTest()",
        "Utils::RunUnzipTest(QString)", "Utils::Pfr::UsageExample()", "Utils::DtCaptureVisualCheck()",
        "Utils::IniFileParser::UnitTest()", "Utils::MetaConfig::RunTest(bool)",
        "VdiCommon::Log(" + c_wstring + ", " + c_wstring + ")",
        "VdiCommon::LogError(" + c_wstring + ", " + c_wstring + ")",
        "VMware::Client::VMwareCorvaneBuild()",
        "CrashReporterTestUtils::g_pDoubleOutOfMem",
    };

    // The readable names of the symbols the module's dynamic table defines.
    Names DefinedDynamicSymbols(const std::string& module)
    {
        TestSupport::ForkedProcess nm;
        nm.start("nm", {"-D", "-C", "--defined-only", QString::fromStdString(module)});
        EXPECT_TRUE(nm.waitForFinished(60000));
        EXPECT_EQ(0, nm.exitCode()) << nm.readAllStandardError().toStdString();
        Names names;
        for (const QByteArray& line : nm.readAllStandardOutput().split('\n'))
        {
            // "<address> <kind> <name>"
            const int kind = line.indexOf(' ');
            if (kind >= 0 && line.size() > kind + 3)
                names.insert(line.mid(kind + 3).toStdString());
        }
        return names;
    }

    struct ExportCase
    {
        const char* name;
        std::string module;
        Names extra;  // a test module's own hooks
    };

    class ModuleBoundaryExportsTest : public ::testing::TestWithParam<ExportCase>
    {
    };

    void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

    TEST_P(ModuleBoundaryExportsTest, DynamicTableDefinesExactlyTheExportedNames)
    {
        Names expected = c_exported;
        expected.insert(GetParam().extra.begin(), GetParam().extra.end());
        const Names defined = DefinedDynamicSymbols(GetParam().module);

        std::string extra;
        for (const std::string& name : defined)
            if (expected.count(name) == 0)
                extra += name + "\n";
        std::string missing;
        for (const std::string& name : expected)
            if (defined.count(name) == 0)
                missing += name + "\n";
        EXPECT_EQ("", extra) << "defined but not exported by the boundary";
        EXPECT_EQ("", missing);
    }

    INSTANTIATE_TEST_SUITE_P(Modules, ModuleBoundaryExportsTest,
                             ::testing::Values(ExportCase{"Plugin", PlainModule(), {}},
                                               ExportCase{"Probe", ProbeModule(), {}},
                                               ExportCase{"TestClock", TestClockModule(), {"BvTestAdvanceClockMs"}}),
                             [](const auto& info) { return std::string(info.param.name); });

    // A host that closes the module after a whole connection and loads it again for the next: the
    // module stays in memory (its threads live until the process ends) and its entry refuses a
    // second start in the process, with the rule's text; the host lives on.
    TEST(ModuleBoundaryTest, SecondLoadInOneProcessIsRefusedAndTheHostLives)
    {
        const EmulatorRun run = RunEmulator(
            PlainModule(), {"entry:VirtualChannelEntry", "initialized", "connect", "disconnect", "terminate", "reload",
                            "entry:VChEntryEx", "initialized", "connect", "disconnect", "terminate", "report"});

        ASSERT_EQ(0, run.status) << run.err << run.out;
        EXPECT_EQ("1", run.Value("entry.VirtualChannelEntry"));
        EXPECT_EQ("0", run.Value("module_unmapped"));
        EXPECT_EQ("0", run.Value("entry.VChEntryEx"));
        EXPECT_EQ(1u, run.LogCount("InitDriverInstance cannot create Core: m_inst == nullptr")) << run.log;
        EXPECT_EQ(2u, run.LogCount("InitializeDriver entered"));
        EXPECT_EQ("1", run.Value("init_calls"));
    }

    // The host's main thread exits while a host thread is inside the module's connected event
    // (the host's open call takes its time): the driver's exit-time destruction waits for the
    // callback, which then finishes in a whole driver, and the process ends with the host's status.
    TEST(ModuleBoundaryTest, ExitWithAHostThreadInsideACallbackWaitsForIt)
    {
        // Debug mode keeps the configured log plain, for the host's wait on it.
        ModuleFolder folder(PlainModule());
        ASSERT_TRUE(folder.Ready());
        ASSERT_TRUE(folder.Write("debug.mode", ""));
        const std::string waiting = "Closing: waiting for 1 host calls under way";
        const EmulatorRun run =
            RunEmulator(folder.Module(), {"entry:VirtualChannelEntry", "initialized", "hold-open:" + waiting,
                                          "thread:Caller", "connect-async", "wait-open-held", "exit:7"});

        EXPECT_EQ(7, run.status) << run.err << run.out;
        EXPECT_EQ("", run.Value("wait_timed_out"));
        EXPECT_TRUE(run.LogInOrder({waiting, "ConnectionEventProc VirtualChannelOpen 'BvHbVCh' OK"})) << run.log;
    }
}
