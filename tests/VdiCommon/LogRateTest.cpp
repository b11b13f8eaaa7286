// At most one line of a kind a second; the next line written counts the lines left out before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VdiCommon/LogRate.h"

using VdiCommon::LogRate;

TEST(LogRateTest, OneLineASecondAndTheNextSaysHowManyWereLeftOut)
{
    struct Step { std::uint32_t at; bool allowed; std::string text; };
    const std::uint32_t start = 0xFFFFFFFFu - 1500;  // the tick wraps on the way
    const std::vector<Step> steps = {
        {start, true, ""},
        {start + 1, false, ""},
        {start + 999, false, ""},
        {start + 1000, true, " (2 more times since the last line)"},
        {start + 1500, false, ""},
        {start + 2000, true, " (1 more time since the last line)"},
        {start + 5000, true, ""},
    };
    LogRate rate;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.at - start);
        const bool allowed = rate.Allow(step.at);
        EXPECT_EQ(step.allowed, allowed);
        EXPECT_EQ(step.text, allowed ? rate.LeftOutText() : std::string());
    }
}
