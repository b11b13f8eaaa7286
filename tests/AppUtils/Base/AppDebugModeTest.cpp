/*
 * Checks that debug mode follows from an entry named debug.mode beside the recorded executable,
 * and that the first answer stands for the rest of the process. Executable and answer are both
 * process-wide, so each scenario runs in a fresh process.
 */
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "AppUtils/Base/AppDebugMode.h"
#include "AppUtils/ConfigTestHelpers.h"
#include "TestSupport/FreshProcess.h"

TEST(AppDebugModeDeathTest, MarkerBesideTheExecutableIsLookedAtOnce)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        UtilsTest::TempDir dir;
        AppUtilsTest::RecordExecutable(dir.Path());
        boost::filesystem::create_directory(dir.Path() / "debug.mode");  // any kind of entry
        g_debugModeNoConsole = true;
        check.Equal(AppUtils::DebugModeMarkerPath(), (dir.Path() / "debug.mode").string(), "marker path");
        check.Expect(AppUtils::AppDebugMode(), "on");
        boost::filesystem::remove(dir.Path() / "debug.mode");
        check.Expect(AppUtils::AppDebugMode(), "still on: cached");
    });
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        UtilsTest::TempDir dir;
        AppUtilsTest::RecordExecutable(dir.Path());
        check.Expect(!g_debugModeNoConsole, "the flag is false at load");
        check.Expect(!AppUtils::AppDebugMode(), "off");
        // The marker comes after the first answer, so a lookup made again here would turn the mode
        // on.
        AppUtilsTest::WriteFile(dir.Path() / "debug.mode", "");
        check.Expect(!AppUtils::AppDebugMode(), "still off: cached");
    });
}

TEST(AppDebugModeDeathTest, BeforeTheExecutableIsRecordedIsFatal)
{
    // Holds only while this process has no executable recorded; the test above records its own
    // elsewhere.
    EXPECT_DEATH(AppUtils::AppDebugMode(), "g_pExeName != 0");
}
