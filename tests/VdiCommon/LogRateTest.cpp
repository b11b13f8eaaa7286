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

// A line left out is written when the second of the last line written ends (Flush), standing for
// the last of those left out and counting the ones before it; nothing is due while none waits or
// before the second ends, and a line written meanwhile takes the count instead.
TEST(LogRateTest, TheLastLineLeftOutIsWrittenWhenItsSecondEnds)
{
    enum Op { Line, Flush };
    struct Step { Op op; std::uint32_t at; bool written; std::string text; bool pending; std::uint32_t dueIn; };
    const std::uint32_t start = 0xFFFFFFFFu - 700;  // the tick wraps on the way
    const std::vector<Step> steps = {
        {Flush, start, false, "", false, 0},
        {Line, start, true, "", false, 1000},
        {Line, start + 10, false, "", true, 990},
        {Line, start + 20, false, "", true, 980},
        {Flush, start + 999, false, "", true, 1},
        {Flush, start + 1000, true, " (1 more time since the last line)", false, 1000},
        {Flush, start + 1500, false, "", false, 500},
        {Line, start + 1600, false, "", true, 400},
        {Line, start + 2000, true, " (1 more time since the last line)", false, 1000},
        {Flush, start + 3500, false, "", false, 0},
        {Line, start + 3600, true, "", false, 1000},
        {Line, start + 3700, false, "", true, 900},
        {Flush, start + 4600, true, "", false, 1000},
    };
    LogRate rate;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.at - start);
        const bool written = step.op == Line ? rate.Allow(step.at) : rate.Flush(step.at);
        EXPECT_EQ(step.written, written);
        EXPECT_EQ(step.text, written ? rate.LeftOutText() : std::string());
        EXPECT_EQ(step.pending, rate.Pending());
        EXPECT_EQ(step.dueIn, rate.PendingDueIn(step.at));
    }
}
