// Raw keys, the access list, the dump, and the process-wide configuration.

#include <algorithm>
#include <cerrno>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "AppUtils/ConfigTestHelpers.h"
#include "TestSupport/FreshProcess.h"
#include "Utils/StringHelpers.h"

using AppUtilsTest::ConfigFile;
using AppUtilsTest::Text;

TEST(AppConfigRawTest, RawValuesAreTheFileTextAndEveryKeyAskedIsListed)
{
    ConfigFile file(Text({"LogToCout = true", "CleanFilesJson = \"{\"path\": \"x\"}\"", "Extra = 5 // five"}));
    const AppUtils::AppConfig& c = file.Load();
    // Loading does not count as asking; only calls to GetRawValue fill the list.
    EXPECT_EQ(c.RawValuesAccessList(), "");
    EXPECT_EQ(c.GetRawValue("LogToCout"), std::string("true"));  // the text, not the option's 1
    // Only the outer pair of quotes is removed, so the JSON text keeps its own.
    EXPECT_EQ(c.GetRawValue("CleanFilesJson"), std::string("{\"path\": \"x\"}"));
    EXPECT_EQ(c.GetRawValue("b"), boost::none);
    EXPECT_EQ(c.GetRawValue("Extra"), std::string("5"));
    EXPECT_EQ(c.GetRawValue("b"), boost::none);
    EXPECT_EQ(c.GetRawValue("MaxLogsFiles"), boost::none);  // not the default either
    // Keys that were not found are listed too, and "b" appears once although it was asked twice.
    // The order is that of the bytes, so capitals come before "b".
    EXPECT_EQ(c.RawValuesAccessList(), "CleanFilesJson;Extra;LogToCout;MaxLogsFiles;b");

    AppUtils::CfgExtensions registry;
    const AppUtils::AppConfig none(AppUtilsTest::NoFile(), registry);
    // Without a file there is nothing to find, but the keys are still recorded: b, a, b gives
    // "a;b".
    EXPECT_EQ(none.GetRawValue("b"), boost::none);
    EXPECT_EQ(none.GetRawValue("a"), boost::none);
    EXPECT_EQ(none.GetRawValue("b"), boost::none);
    EXPECT_EQ(none.RawValuesAccessList(), "a;b");
}

TEST(AppConfigRawTest, DumpLinesAndTheirRoundTrip)
{
    // Only the first "=" splits a line, so LogNodes gets "R = 3" and QuickDial gets the whole map
    // text.
    ConfigFile file(Text({"LogToCout = true", "LogNodes = R = 3", "FullCrashDump = 1", "QuickDial = 1 = 555; 2=777",
                          "LogToFile = \xCB\xEE", "UiDpiScale = 0.1", "PubNubDelayIntervalSec = 9"}));
    const AppUtils::AppConfig& c = file.Load();
    const std::string dump = c.ToString();
    // Text values are written in quotes, so a "//" inside one does not become a comment when the
    // dump is read. The description follows as a real comment and is skipped then.
    EXPECT_EQ(dump.rfind("ResourcesPaths = \":/brand;:/;../Resources/\"    //Paths list to resources locations(could "
                         "be both qrc and filesystem)\n",
                         0),
              0u);
    EXPECT_NE(dump.find("\nLogToCout = 1    //log to screen, true/false\n"), std::string::npos);
    EXPECT_NE(dump.find("\nFullCrashDump = 1\n"), std::string::npos);  // no description: no "    //"
    EXPECT_NE(dump.find("\nQuickDial = \"1 = 555; 2 = 777; \""), std::string::npos);
    // The file sets this option to 9, but hidden options are left out whatever their value.
    EXPECT_EQ(dump.find("PubNubDelayIntervalSec"), std::string::npos);
    EXPECT_EQ(dump.back(), '\n');
    // Left out: the three hidden options and the five whose names say password or token.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 245 - 3 - 5);

    // The dump read back as config.ini gives every dumped option its value.
    ConfigFile again(dump);
    const AppUtils::AppConfig& back = again.Load();
    // Comparing the dumps covers the dumped options at once, including doubles, maps and
    // Windows-1251 text, as their getters and setters must agree for the texts to match.
    EXPECT_EQ(back.ToString(), dump);
    EXPECT_EQ(back.m_logToFile.Value(), c.m_logToFile.Value());
    EXPECT_EQ(back.m_uiDpiScale.Value(), 0.1);
    EXPECT_EQ(back.m_pubNubDelayIntervalSec.Value(), 0u);  // left out, so the default
}

TEST(AppConfigRawDeathTest, DumpToFileBesideTheExecutable)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        UtilsTest::TempDir dir;
        AppUtilsTest::RecordExecutable(dir.Path());
        AppUtilsTest::WriteFile(dir.Path() / "config.ini", "old\n");
        AppUtils::CfgExtensions registry;
        const AppUtils::AppConfig config(AppUtilsTest::NoFile(), registry);
        // An empty name stands for config.ini in the recorded executable's folder. The old content
        // must be gone, not added to.
        check.Expect(config.DumpConfigToFile(""), "dumped");
        check.Equal(Utils::StringWithContentsOfFile((dir.Path() / "config.ini").string()), config.ToString(),
                    "config.ini replaced");
        check.Expect(config.DumpConfigToFile("/other.ini"), "dumped");  // still below the executable's folder
        check.Expect(boost::filesystem::exists(dir.Path() / "other.ini"), "other.ini");
        // Cleared first, so that ENOENT below cannot be left over from an earlier call.
        errno = 0;
        check.Expect(!config.DumpConfigToFile("missing/x.ini"), "no folder: a failure");
        check.Equal(errno, ENOENT, "the system's reason");
        check.Expect(!boost::filesystem::exists(dir.Path() / "missing"), "no folder made");
    });
}

TEST(AppConfigInstanceDeathTest, MadeOnceAndNeverAfterAFailure)
{
    // The instance belongs to the process and is made once, so the checks need a process in which
    // no other test has made it.
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        UtilsTest::TempDir dir;
        AppUtilsTest::RecordExecutable(dir.Path());
        check.Expect(!AppUtils::AppConfigInstanceInitialized(), "not made at start");

        AppUtilsTest::WriteFile(dir.Path() / "config.ini", "MaxLogsFiles = many\n");
        AppUtils::AppConfigParams params;
        params.m_configFile = L"config.ini";  // relative: beside the executable
        // A folder that does not exist shows that the relative file name is not looked up there.
        params.m_defaultFolder = "/nonexistent-folder";
        const std::string error = AppUtilsTest::ErrorOf([&]() { AppUtils::AppConfigInstanceSet(params); });
        check.Expect(error.find("value 'many'") != std::string::npos, "the exception names the value: " + error);
        // Had the failed attempt left the pointer set, the next AppConfigInstanceSet would end the
        // process on its "g_pCfg == 0" check instead of loading the corrected file.
        check.Expect(!AppUtils::AppConfigInstanceInitialized(), "still not made after a failure");

        AppUtilsTest::WriteFile(dir.Path() / "config.ini", "MaxLogsFiles = 8\n");
        const AppUtils::AppConfig& made = AppUtils::AppConfigInstanceSet(params);
        check.Expect(AppUtils::AppConfigInstanceInitialized(), "made");
        check.Expect(&AppUtils::AppConfigInstance() == &made, "the same object");
        check.Equal(AppUtils::AppConfigInstance().m_maxLogsFiles.Value(), 8, "read beside the executable");
    });
}

TEST(AppConfigInstanceDeathTest, MisuseIsFatal)
{
    // The statement of a death test runs in a child process. The instance made by the second check
    // therefore never reaches this process, where the pointer must stay null for the first check.
    EXPECT_DEATH(AppUtils::AppConfigInstance(), UtilsTest::AssertText("g_pCfg != 0"));
    EXPECT_DEATH(
        {
            AppUtils::AppConfigInstanceSet(AppUtilsTest::NoFile());
            AppUtils::AppConfigInstanceSet(AppUtilsTest::NoFile());
        },
        UtilsTest::AssertText("g_pCfg == 0"));
}
