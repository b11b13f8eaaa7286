// The plug-in's start-up end to end: the module runs from a folder of the test's own (with the
// case's config.ini), each case in a fresh host-emulator process whose temporary, home, data and
// working folders are the case's own; the checks read the entry's result, the log the module
// wrote (the configured one, unscrambled) and every file the run left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "VMware/Module/EmulatorRun.h"

using namespace ModuleTest;

namespace
{
    using Args = std::vector<std::string>;

    const Args c_startUp = {"entry:VChEntry", "connect", "send:10", "disconnect"};

    // The module in its own folder, with the configuration given ("" for none).
    class StartUpTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m_module.Ready());
            ASSERT_TRUE(m_folders.Ready());
        }

        void Config(const std::string& text) { WriteFile(m_module.Path("config.ini"), text); }

        EmulatorRun Run(const Args& args) const { return RunEmulator(m_module.Module(), args, {}, &m_folders); }

        std::string Data(const std::string& inside) const { return m_folders.DataFolder() + "/" + inside; }

        // The run's files whose path matches the expression as a whole.
        static std::vector<std::string> Matching(const EmulatorRun& run, const std::string& expression)
        {
            std::vector<std::string> found;
            for (const std::string& file : run.files)
                if (std::regex_match(file, std::regex(expression)))
                    found.push_back(file);
            return found;
        }

        static std::string List(const std::vector<std::string>& files)
        {
            std::string text;
            for (const std::string& file : files)
                text += file + "\n";
            return text;
        }

        ModuleFolder m_module{PlainModule()};
        RunFolders m_folders;
    };

    const char* const c_logFile = R"(data/ZiZoDozErevar/VMware/Logs/log_\d{6}_\d{6}_pid\d+\.log)";
    const char* const c_crashReport = R"(data/ZiZoDozErevar/VMware/CrashReports/[0-9.]+/crash-\d{6}-\d{6}\.crash)";

    TEST_F(StartUpTest, GoodStartReadsTheConfigurationMakesTheFoldersAndLogsInTheConfiguredFolder)
    {
        Config("// the log goes to a folder of its own\nLogToFile = \"StartLogs\"\n");

        const EmulatorRun run = Run(c_startUp);

        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ("1", run.Value("entry.VChEntry"));
        const std::vector<std::string> logs =
            Matching(run, R"(data/ZiZoDozErevar/VMware/StartLogs/log_\d{6}_\d{6}_pid\d+\.log)");
        ASSERT_EQ(1u, logs.size()) << List(run.files);
        EXPECT_EQ("LOGZ", ReadFile(m_folders.Path(logs[0])).substr(0, 4));  // scrambled outside debug mode
        // The early log was handed over and its file deleted.
        EXPECT_TRUE(Matching(run, "tmp/.*").empty()) << List(run.files);
        EXPECT_TRUE(run.LogInOrder({"[_R.Threads] | [Info] |startup: ", "|InitializeDriver entered\n",
                                    "|CreateDriver, StartUp done for BV VMware plugin\n",
                                    "|Clean path '" + Data("CrashReports") + "' result: -1\n",
                                    "|InstallCrashHook: installed\n", "|CreateDriver, Config instantiated.\n",
                                    "records are copied from default log config",
                                    "|GetLogPathFromConfig: " + Data("StartLogs") + "\n",
                                    "|CreateDriver, Log instantiated.\n", "|CreateDriver, Driver accessible.\n",
                                    "ConnectionEventProc VirtualChannelOpen 'BvHbVCh' OK",
                                    "ConnectionEventProc Disconnected"}))
            << run.log;
    }

    // Nothing but the module's data folder (and in it only the log) gets a file: not the home
    // folder, the working folder or the module's folder; the early log in the temporary folder
    // is gone once the configured log took it over.
    TEST_F(StartUpTest, StartUpWritesOnlyIntoTheDataFolder)
    {
        const EmulatorRun run = Run(c_startUp);

        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ("1", run.Value("entry.VChEntry"));
        ASSERT_EQ(1u, run.files.size()) << List(run.files);
        EXPECT_EQ(1u, Matching(run, c_logFile).size()) << List(run.files);
        EXPECT_EQ(std::vector<std::string>{"BvHbVCh.so"}, FilesBelow(m_module.Path("")));
    }

    TEST_F(StartUpTest, ConsoleKeySetDoesNotStopTheStart)
    {
        Config("VMwareModuleShowConsole = 1\n");

        const EmulatorRun run = Run(c_startUp);

        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ("1", run.Value("entry.VChEntry"));
        EXPECT_TRUE(run.LogInOrder({"|CreateDriver, Log instantiated.\n", "|CreateDriver, Driver accessible.\n"}))
            << run.log;
    }

    // ---- a configuration the start-up refuses ---------------------------------------------------

    struct RefusedCase
    {
        const char* name;
        const char* config;
        const char* reason;
        const char* lastStep;  // the last step logged before the failure
    };

    void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

    class RefusedConfigTest : public StartUpTest, public ::testing::WithParamInterface<RefusedCase>
    {
    };

    // The exception is logged and the entry fails; the host goes on calling the module, which
    // keeps every call harmless.
    TEST_P(RefusedConfigTest, FailsTheEntryWithTheReasonInTheLogAndTheHostLives)
    {
        const RefusedCase& c = GetParam();
        Config(c.config);

        const EmulatorRun run = Run({"entry:VChEntry", "connect", "send:10", "disconnect", "terminate"});

        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ("0", run.Value("entry.VChEntry"));
        EXPECT_TRUE(run.LogInOrder({c.lastStep, "VChEntry: exception: Exception \n", c.reason,
                                    "ConnectionEventProc The client has been terminated"}))
            << run.log;
        EXPECT_EQ(0u, run.LogCount("CreateDriver, Driver accessible."));
    }

    INSTANTIATE_TEST_SUITE_P(
        Configs, RefusedConfigTest,
        ::testing::Values(
            RefusedCase{"SectionHeader", "LogToCout = 0\n[Section]\n", "Sections not allowed at 1; data: [Section]",
                        "|CreateDriver, StartUp done for BV VMware plugin\n"},
            RefusedCase{"OptionNotABoolean", "LogToCout = maybe\n", "value 'maybe'",
                        "|CreateDriver, StartUp done for BV VMware plugin\n"},
            RefusedCase{"ConsoleKeyNotABoolean", "VMwareModuleShowConsole = yes\n", "value 'yes'",
                        "|CreateDriver, Log instantiated.\n"}),
        [](const auto& info) { return std::string(info.param.name); });

    // config.ini values the plug-in cannot read, under a host that fails the connection when the
    // entry returns 0 (the real client, as scripts/run.sh drives it): the scenario fails (status
    // 5, the connect not run), and the reason is an Error record of the early log in the run's
    // temporary folder, which run.sh prints (scripts/common.sh: bv_plugin_errors).
    TEST_F(StartUpTest, UnreadableConfigValuesFailTheRunAndTheEarlyLogSaysWhy)
    {
        const struct
        {
            const char* config;
            const char* reason;
        } cases[] = {
            {"LogToCout = yes\n", "-> 'b', value 'yes': bad lexical cast"},
            {"LogToCout = 2\n", "value '2': bad lexical cast"},
            {"MaxLogsFiles = abc\n", "value 'abc': bad lexical cast"},
            {"LogToCout = 1 # on\n", "value '1 # on': bad lexical cast"},
            {"[General]\nLogToCout = 1\n", "Sections not allowed at 0; data: [General]"},
        };
        const std::string tmp = m_folders.Path("tmp");
        for (const auto& c : cases)
        {
            Config(c.config);
            for (const QString& name : QDir(QString::fromStdString(tmp)).entryList({"log_*.log"}, QDir::Files))
                QFile::remove(QString::fromStdString(tmp) + "/" + name);

            const EmulatorRun run = Run({"--real-client", "entry:VirtualChannelEntryEx", "connect"});

            EXPECT_EQ(5, run.status) << c.config << run.err;
            EXPECT_EQ("0", run.Value("entry.VirtualChannelEntryEx")) << c.config;
            EXPECT_EQ("connect: the connection failed (the entry returned 0)", run.Value("not_run")) << c.config;
            QProcess errors;
            errors.start("bash", {"-c", "source \"$0\" && bv_plugin_errors \"$1\"",
                                  QString(BV_SOURCE_TEST_DATA) + "/../../scripts/common.sh", QString::fromStdString(tmp)});
            ASSERT_TRUE(errors.waitForFinished(60000)) << c.config;
            const std::string text = errors.readAllStandardOutput().toStdString();
            EXPECT_NE(std::string::npos, text.find(c.reason)) << c.config << text << "\n" << run.log;
        }
    }

    // ---- crash reports --------------------------------------------------------------------------

    struct CleaningCase
    {
        const char* name;
        int files;
        qint64 bytes;  // each; made sparse
        int removed;
    };

    void PrintTo(const CleaningCase& c, std::ostream* os) { *os << c.name; }

    class CrashReportCleaningTest : public StartUpTest, public ::testing::WithParamInterface<CleaningCase>
    {
    };

    // Reports of earlier runs, in any sub-folder: the newest 16 stay, and at most 20 MB of them.
    TEST_P(CrashReportCleaningTest, KeepsTheNewestWithinTheLimits)
    {
        const CleaningCase& c = GetParam();
        const std::string folder = Data("CrashReports/24.0.0.1");
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < c.files; ++i)
        {
            QFile file(QString::fromStdString(folder + "/crash-" + std::to_string(100 + i) + ".crash"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(c.bytes));
            ASSERT_TRUE(file.setFileTime(now.addSecs(-3600 + 60 * i), QFileDevice::FileModificationTime));
        }

        const EmulatorRun run = Run(c_startUp);

        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ(1u, run.LogCount("|Clean path '" + Data("CrashReports") + "' result: " + std::to_string(c.removed) +
                                   "\n"))
            << run.log;
        const std::vector<std::string> left = FilesBelow(folder);
        ASSERT_EQ(static_cast<std::size_t>(c.files - c.removed), left.size());
        EXPECT_EQ("crash-" + std::to_string(100 + c.removed) + ".crash", left.front());  // the oldest went
    }

    INSTANTIATE_TEST_SUITE_P(Folders, CrashReportCleaningTest,
                             ::testing::Values(CleaningCase{"TwentyFiles", 20, 1000, 4},
                                               CleaningCase{"AboveTwentyMb", 3, 8 * 1048576, 1}),
                             [](const auto& info) { return std::string(info.param.name); });

    // A crash-report folder whose listing fails while it is read (a failing disk, a network folder
    // gone from its server): the cleaning is logged as failed, the entry succeeds and the start
    // goes on; the reports stay.
    class CrashReportListingTest : public StartUpTest, public ::testing::WithParamInterface<int>
    {
    };

    TEST_P(CrashReportListingTest, AFailedListingIsOnlyLogged)
    {
        const std::string folder = Data("CrashReports");
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/24.0.0.1")));
        WriteFile(folder + "/24.0.0.1/crash-100.crash", "report");

        const EmulatorRun run =
            RunEmulator(m_module.Module(), c_startUp,
                        WithPreload(BV_LISTING_FAIL_PRELOAD, {{"BV_FAIL_LISTING", folder},
                                                               {"BV_FAIL_LISTING_ERRNO", std::to_string(GetParam())}}),
                        &m_folders);

        EXPECT_NE(std::string::npos, run.err.find("ListingFail: " + folder)) << run.err;
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ("1", run.Value("entry.VChEntry")) << run.out;
        EXPECT_EQ(1u, run.LogCount("|Clean path '" + folder + "' failed: Folder listing failed: " +
                                   std::strerror(GetParam()) + ": \"" + folder + "\"\n"))
            << run.log;
        EXPECT_EQ(0u, run.LogCount("|Clean path '" + folder + "' result:")) << run.log;
        EXPECT_EQ(1u, run.LogCount("|CreateDriver, Log instantiated.\n")) << run.log;
        EXPECT_EQ("report", ReadFile(folder + "/24.0.0.1/crash-100.crash"));
    }

    INSTANTIATE_TEST_SUITE_P(Errors, CrashReportListingTest, ::testing::Values(EIO, ESTALE),
                             [](const auto& info) { return std::string(info.param == EIO ? "EIO" : "ESTALE"); });

    // A host that breaks the channel's contract (a disconnect on another thread) ends the process
    // through the fatal exit, which the crash hook turns into a report in the data folder.
    const Args c_crash = {"entry:VChEntry", "connect", "thread:Other", "disconnect"};

    TEST_F(StartUpTest, FatalExitLeavesACrashReportInTheVersionedFolder)
    {
        const EmulatorRun run = Run(c_crash);

        EXPECT_NE(0, run.status);
        const std::vector<std::string> reports = Matching(run, c_crashReport);
        ASSERT_EQ(1u, reports.size()) << List(run.files) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("Crash report written: " + m_folders.Path(reports[0]))) << run.err;
        const std::string report = ReadFile(m_folders.Path(reports[0]));
        EXPECT_NE(std::string::npos, report.find("[cr-section-text]\n")) << report;
        EXPECT_NE(std::string::npos, report.find("Current()")) << report;
    }

    TEST_F(StartUpTest, CrashHookDisabledByTheConfigurationWritesNoReport)
    {
        Config("VdiCrashHookEnabled = 0\n");

        const EmulatorRun run = Run(c_crash);

        EXPECT_NE(0, run.status);
        EXPECT_NE(std::string::npos, run.err.find("Current()")) << run.err;
        EXPECT_EQ(1u, run.LogCount("|InstallCrashHook: crash hook is disabled by config\n")) << run.log;
        EXPECT_EQ(0u, run.LogCount("InstallCrashHook: installed"));
        EXPECT_TRUE(Matching(run, ".*\\.crash").empty()) << List(run.files);
        EXPECT_EQ(std::string::npos, run.err.find("Crash report"));
    }
}
