/*
 * Checks which configured values Tests::DelaySetting accepts as a delay and which make it return
 * the caller's default. CheckDelays installs its own configuration for the application, so it runs
 * in a fresh process.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AppUtils/Base/AppConfigInstance.h"
#include "AppUtils/ConfigTestHelpers.h"
#include "TestSupport/FreshProcess.h"
#include "Tests/DiagAppSetup.h"

namespace
{
    void CheckDelays(TestSupport::FreshChecks& check)
    {
        AppUtilsTest::ConfigFile file(AppUtilsTest::Text({"Short = 1", "Long = 1296000000", "Zero = 0",
                                                          "Negative = -5", "TooLong = 1296000001", "Word = soon",
                                                          "Fraction = 2.5", "Empty = "}));
        AppUtils::AppConfigInstanceSet(file.Params());
        // 77 is the default handed to each call and stands in no entry, so getting it back means
        // the value was refused or absent: 1296000000 passes, one more does not.
        const std::vector<std::pair<std::string, int>> cases = {
            {"Short", 1},  {"Long", 1296000000}, {"Zero", 77},  {"Negative", 77}, {"TooLong", 77},
            {"Word", 77},  {"Fraction", 77},     {"Empty", 77}, {"Absent", 77},
        };
        for (const auto& [key, expected] : cases)
            check.Equal(Tests::DelaySetting(key, 77), expected, key);
    }

    // A delay is a whole number of milliseconds a timer can run; anything else keeps the default.
    TEST(DiagAppSetupTest, DelaySettingsFromConfigIni)
    {
        BV_EXPECT_IN_FRESH_PROCESS(&CheckDelays);
    }
}
