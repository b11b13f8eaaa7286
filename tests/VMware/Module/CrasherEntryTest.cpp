// The crash self-test mode run through the entry-mode launcher as a user runs it, in debug mode:
// its help, and each crash kind ending the launcher's process (never this one) with the crash
// hook installed; the fatal exits leave one readable crash report in the versioned report folder,
// escaping exceptions and faults none.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include "VMware/Module/LauncherFixture.h"

using namespace ModuleTest;

namespace
{
#if defined(__SANITIZE_ADDRESS__)
    const bool c_sanitized = true;
#else
    const bool c_sanitized = false;
#endif
    const int c_crashed = -1;  // EmulatorRun's status of a process ended by a signal
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer reports a fault that comes through Qt's code and exits with its own
    // status.
    const int c_insideQtStatus = 66;
#else
    const int c_insideQtStatus = c_sanitized ? 1 : c_crashed;
#endif

    class CrasherEntryTest : public LauncherFixture
    {
    protected:
        void SetUp() override
        {
            LauncherFixture::SetUp();
            DebugMode();
            PrivateFolders();
        }

        // The log files of the runs so far in the temporary folder, where the early log lands
        // (plain text in debug mode), joined; the files are removed, so the next run's stand alone.
        std::string TakeEarlyLog() const
        {
            std::string text;
            QDirIterator it(QString::fromStdString(Path("tmp")), {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
            {
                const QString file = it.next();
                text += ReadFile(file.toStdString());
                QFile::remove(file);
            }
            return text;
        }

        // The run got as far as the crash asked for: the crasher logs this line just before it
        // (a program that ended earlier, say before its main, did not).
        static void ExpectReachedTheCrash(const std::string& log, const std::string& kind)
        {
            EXPECT_NE(std::string::npos, log.find("|OS crash mode before crash \n")) << kind << ": " << log;
        }

        // Every crash report under the data folder.
        std::vector<std::string> Reports() const
        {
            std::vector<std::string> found;
            QDirIterator it(QString::fromStdString(Path("data")), {"crash-*.crash"}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                found.push_back(it.next().toStdString());
            return found;
        }

        // The one report of a fatal exit: named on the standard error stream, in the versioned
        // folder of the report folder, readable, holding 'text'.
        void ExpectOneReport(const EmulatorRun& run, const std::string& text) const
        {
            const std::vector<std::string> reports = Reports();
            ASSERT_EQ(1u, reports.size()) << run.err;
            EXPECT_NE(std::string::npos, run.err.find("Crash report written: " + reports[0] + "\n")) << run.err;
            const QFileInfo versioned(QFileInfo(QString::fromStdString(reports[0])).absolutePath());
            EXPECT_TRUE(QRegularExpression("^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$").match(versioned.fileName()).hasMatch())
                << reports[0];
            EXPECT_EQ("CrashReports", QFileInfo(versioned.absolutePath()).fileName().toStdString()) << reports[0];
            const std::string report = ReadFile(reports[0]);
            EXPECT_EQ(0u, report.rfind("\xEF\xBB\xBF[cr-section-date-time]\n", 0)) << report;
            EXPECT_NE(std::string::npos, report.find("[cr-section-text]\n")) << report;
            EXPECT_NE(std::string::npos, report.find(text)) << report;
        }
    };

    const char* const c_help =
        "Extra args: crash_type [thread_name]\n"
        "\n"
        "threads:\n"
        "  ''   -- for current thread\n"
        "  '+u' -- for start new unprotected thread\n"
        "  '+p' -- for start new protected   thread\n"
        "  '+r' -- for start new raw thread (QThread)\n"
        "  'iCore'\n"
        "\n"
        "crash types:\n"
        "  Assert\n  AV\n  std\n  ESS\n  UDT\n  InsideQt\n  StackOverflow\n  LogAlive\n  OutOfMem\n  DoubleOutOfMem\n"
        "\n";

    // A crash type or a thread that does not exist: EntryArgumentsTest.cpp. The line naming the
    // mode and what is wrong, then the help; nothing is set up (no data folder, no crash hook).
    TEST_F(CrasherEntryTest, WithoutUsableArgumentsPrintsItsHelp)
    {
        const struct
        {
            std::vector<std::string> extra;
            std::string line;
        } cases[] = {
            {{}, "CrasherEntry: argument 1 (crash_type) is missing\n"},
            {{"Assert", "", "x"}, "CrasherEntry: 3 arguments given, at most 2 (crash_type thread_name)\n"},
        };
        for (const auto& c : cases)
        {
            std::vector<std::string> args = {"/entry", "CrasherEntry"};
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            const EmulatorRun run = Run(args);

            EXPECT_EQ(c_unknownMode, run.status) << run.err;
            EXPECT_EQ(c.line + c_help, run.out);
            EXPECT_TRUE(QDir(QString::fromStdString(Path("data"))).isEmpty());
        }
        EXPECT_TRUE(Reports().empty());
    }

    struct FatalCase
    {
        const char* name;
        std::vector<std::string> args;
        bool report;       // whether a crash report is written
        const char* text;  // in the report, or else on the standard error stream
    };

    void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

    // Fatal assertions, on the thread each selector names, end in the fatal exit, which the hook
    // reports. Exceptions that escape go past the guards in debug mode (the launcher's mode) to
    // the runtime's terminate: the process aborts without a report.
    const FatalCase c_fatal[] = {
        {"AssertHere", {"Assert"}, true, "Winter is coming"},
        {"AssertOnOwnThread", {"Assert", "iCore"}, true, "Winter is coming"},
        {"LogAliveHere", {"LogAlive"}, true, "is dead"},
        {"StdHere", {"std"}, false, "terminate called after throwing an instance of 'Utils::ExceptionMsg'"},
        {"EssOnOwnThread", {"ESS", "iCore"}, false, "instance of 'CrashReporterTestUtils::Crasher::CustomException'"},
        {"UdtProtected", {"UDT", "+p"}, false, "instance of 'CrashReporterTestUtils::Crasher::UserDefinedType'"},
    };

    class CrasherEntryFatalTest : public CrasherEntryTest, public ::testing::WithParamInterface<FatalCase>
    {
    };

    TEST_P(CrasherEntryFatalTest, EndsTheProcess)
    {
        const FatalCase& c = GetParam();
        std::vector<std::string> args = {"/entry", "CrasherEntry"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const EmulatorRun run = Run(args);

        EXPECT_EQ(c_crashed, run.status) << run.err;
        EXPECT_EQ("", run.out);
        if (c.report)
            ExpectOneReport(run, c.text);
        else
        {
            EXPECT_NE(std::string::npos, run.err.find(c.text)) << run.err;
            EXPECT_TRUE(Reports().empty());
        }
    }

    INSTANTIATE_TEST_SUITE_P(Kinds, CrasherEntryFatalTest, ::testing::ValuesIn(c_fatal),
                             [](const auto& info) { return std::string(info.param.name); });

    // Faults end the process by their signal (the address sanitizer, when built in, reports them
    // and exits); the hook turns fatal exits into reports, so none is written for them here.
    TEST_F(CrasherEntryTest, FaultsEndTheProcess)
    {
        for (const std::vector<std::string>& kind :
             {std::vector<std::string>{"AV"}, {"InsideQt"}, {"StackOverflow", "+u"}})
        {
            std::vector<std::string> args = {"/entry", "CrasherEntry"};
            args.insert(args.end(), kind.begin(), kind.end());
            const EmulatorRun run = Run(args);

            ExpectReachedTheCrash(TakeEarlyLog(), kind[0]);
            EXPECT_NE(0, run.status) << kind[0] << ": " << run.err;
            const int expected =
                kind[0] == "InsideQt" ? c_insideQtStatus : c_sanitized && kind[0] != "AV" ? 1 : c_crashed;
            EXPECT_EQ(expected, run.status) << kind[0] << ": " << run.err;
            EXPECT_EQ("", run.out) << kind[0];
        }
    }

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Running out of memory under an address-space limit. The sanitizers reserve far more address
    // space than any limit leaves (a program under one does not reach its main), so their builds
    // leave this case out.
    TEST_F(CrasherEntryTest, RunningOutOfMemoryEndsTheProcess)
    {
        for (const char* kind : {"OutOfMem", "DoubleOutOfMem"})
        {
            const EmulatorRun run =
                RunningProgram("prlimit", {"--as=1073741824", Launcher(), "/entry", "CrasherEntry", kind}, m_env,
                               m_dir.path().toStdString())
                    .Finish();
            // The allocation's std::bad_alloc escapes to the runtime's terminate, which aborts.
            ExpectReachedTheCrash(TakeEarlyLog(), kind);
            EXPECT_EQ(c_crashed, run.status) << kind << ": " << run.err;
            EXPECT_NE(std::string::npos, run.err.find("std::bad_alloc")) << kind << ": " << run.err;
            EXPECT_EQ("", run.out) << kind;
        }
    }
#endif
}
