/*
 * Checks how the command line and the CrashReporterDebug key become the crash reporter's settings,
 * and what its platform functions return on macOS. The count parser is fed argument lists
 * directly. The other configuration checks record a command line, load a config file and call
 * CrInitConfig, then look at the returned flags, the global configuration and the debug log. Those
 * settings are shared by the whole process, so each such scenario runs in a fresh one.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppUtils/ConfigTestHelpers.h"
#include "CrashReporter/CrConfig.h"
#include "CrashReporter/CrPlatform.h"
#include "TestSupport/FreshProcess.h"
#include "Utils/DebugLogFile.h"
#include "Utils/StringHelpers.h"

namespace
{
    // Occurrences of the debug log's "Crash Reporter is disabled".
    int DisabledNotes()
    {
        // Reads the whole log on each call, so callers take a count before and after and use the
        // difference.
        const std::string log = Utils::StringWithContentsOfFile(Utils::WstringToUtf8(Utils::DebugLogFile::FilePath()));
        int count = 0;
        for (std::size_t pos = log.find("Crash Reporter is disabled"); pos != std::string::npos;
             pos = log.find("Crash Reporter is disabled", pos + 1))
            ++count;
        return count;
    }
}

TEST(CrConfigTest, CrashCountOfACommandLine)
{
    struct Case { std::vector<std::string> args; int count; };
    // The switch needs exactly one value before the next switch or the end: "3" then "--cr-send"
    // gives 3, while no value, or "1" "2", gives 0. Of two switches the first wins, 4 and not 5.
    // Case matters, and a value that is no number gives 0.
    const Case cases[] = {
        {{"app"}, 0},
        {{"app", "--cr-crash-count", "3"}, 3},
        {{"app", "--cr-off", "--cr-crash-count", "3", "--cr-send"}, 3},
        {{"app", "--cr-crash-count", "many"}, 0},
        {{"app", "--cr-crash-count", "4", "--cr-crash-count", "5"}, 4},
        {{"app", "--cr-crash-count"}, 0},
        {{"app", "--cr-crash-count", "1", "2"}, 0},
        {{"app", "--CR-CRASH-COUNT", "3"}, 0},
        {{"app", "--cr-crash-count=3"}, 0},
        {{"app", "/entry", "Name", "--cr-crash-count", "3"}, 0},  // the first argument is no switch
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrashReporter::detail::CrashCountFromArgs(c.args), c.count) << c.args.back();
}

TEST(CrConfigDeathTest, AnEmptyCommandLineIsFatal)
{
    // Bad values fall back to 0, but a list without even the program name breaks a precondition.
    EXPECT_DEATH(CrashReporter::detail::CrashCountFromArgs({}), "command line should not be empty");
}

TEST(CrConfigDeathTest, SwitchesAndTheDebugKey)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        UtilsTest::TempDir dir;
        // The list leaves out the program name, so "/entry" is the first argument, as in the
        // table's last case.
        AppUtilsTest::RecordExecutable(dir.Path(), {"/entry", "Name", "--cr-trace", "--cr-crash-count", "3"});
        AppUtilsTest::ConfigFile file("CrashReporterDebug = false\n");
        const int before = DisabledNotes();
        // The command line already holds --cr-trace here; it takes effect only through
        // CrInitConfig.
        check.Expect(!CrashReporter::TraceEnabled(), "no trace at start");
        const CrashReporter::CrInitResult res = CrashReporter::CrInitConfig(file.Load());
        check.Expect(!res.m_off && !res.m_noProcess && !res.m_send, "flags off");
        check.Equal(res.m_crashCount, 0, "count after a first argument that is no switch");
        // Trace is looked up more loosely than the count, which the leading "/entry" hides.
        check.Expect(CrashReporter::TraceEnabled(), "--cr-trace found anywhere");
        check.Expect(!CrashReporter::GetConfig().m_debug, "false leaves debug off");
        check.Equal(DisabledNotes() - before, 0, "nothing noted");
        check.Equal(CrashReporter::GetCrashCountFromArgs(), 0, "the recorded command line");
    });
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        UtilsTest::TempDir dir;
        AppUtilsTest::RecordExecutable(dir.Path(), {"--cr-off", "--cr-no-process", "--cr-send", "--CR-TRACE",
                                                    "--cr-crash-count", "7"});
        AppUtilsTest::ConfigFile file("CrashReporterDebug = 1\n");
        const int before = DisabledNotes();
        const CrashReporter::CrInitResult res = CrashReporter::CrInitConfig(file.Load());
        check.Expect(res.m_off && res.m_noProcess && res.m_send, "flags on");
        check.Equal(res.m_crashCount, 7, "count");
        check.Expect(CrashReporter::GetConfig().m_debug && CrashReporter::TraceEnabled(), "debug key sets both");
        check.Equal(DisabledNotes() - before, 1, "noted once");
        // Neither the switches nor the file touch this setting, so it keeps its default.
        check.Equal(CrashReporter::GetConfig().m_int3, 60, "defaults of the rest");
    });
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        UtilsTest::TempDir dir;
        AppUtilsTest::RecordExecutable(dir.Path());
        AppUtilsTest::ConfigFile file("CrashReporterDebug = yes\n");
        // The config accepts "false" and "1" but not "yes". The error names the value, and no flag
        // has changed by then.
        const std::string error = AppUtilsTest::ErrorOf([&]() { CrashReporter::CrInitConfig(file.Load()); });
        check.Expect(error.find("value 'yes'") != std::string::npos, "not a boolean word: " + error);
        check.Expect(!CrashReporter::GetConfig().m_debug && !CrashReporter::TraceEnabled(), "flags unchanged");
    });
}

TEST(CrPlatformTest, WhatMacOsOffers)
{
    // Unsupported operations answer with a text or an empty result and do not throw.
    EXPECT_EQ(CrashReporter::SendCrashReport(L"report", {L"a"}), L"Not supported");
    EXPECT_EQ(CrashReporter::WaitForProcessEnd(1), L"Not implemented!");
    EXPECT_EQ(CrashReporter::CurrOsCrashHandlingMode(), "");
    const CrashReporter::StackExtractionResult res = CrashReporter::GetStackTraceFromDump("x.dmp", {});
    EXPECT_TRUE(res.m_stackTrace.empty() && res.m_exceptionText.empty() && res.m_threadCount == 0);
    EXPECT_FALSE(CrashReporter::GetUserDirectory().empty());
}
