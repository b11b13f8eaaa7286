// The send backlog's marks: full above the high-water mark, until results bring it down to the
// low-water mark; each full period begins and ends once, whatever comes in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VdiCommon/SendBacklog.h"

using VdiCommon::SendBacklog;

namespace
{
    // A run of sends (+n) or results (-n), and what the backlog says after it.
    struct Step
    {
        int m_change;
        std::size_t m_count;
        bool m_full;
        int m_began;  // full periods begun during the step
        int m_ended;  // full periods ended during the step
    };

    constexpr int c_high = static_cast<int>(SendBacklog::c_highWater);
    constexpr int c_low = static_cast<int>(SendBacklog::c_lowWater);
}

TEST(SendBacklogTest, FullAboveTheHighMarkUntilDownToTheLowMarkOncePerPeriod)
{
    ASSERT_LT(SendBacklog::c_lowWater, SendBacklog::c_highWater);
    struct Case
    {
        std::string name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"up to the high mark is not full",
         {{c_high, std::size_t(c_high), false, 0, 0}, {-c_high, 0, false, 0, 0}}},
        {"one above begins a period, once",
         {{c_high + 1, std::size_t(c_high + 1), true, 1, 0}, {100, std::size_t(c_high + 101), true, 0, 0}}},
        {"between the marks it stays full; at the low mark it ends, once",
         {{c_high + 1, std::size_t(c_high + 1), true, 1, 0},
          {-(c_high - c_low), std::size_t(c_low + 1), true, 0, 0},
          {-1, std::size_t(c_low), false, 0, 1},
          {-c_low, 0, false, 0, 0}}},
        {"sends between the marks after a period do not begin another",
         {{c_high + 1, std::size_t(c_high + 1), true, 1, 0},
          {-(c_high + 1 - c_low), std::size_t(c_low), false, 0, 1},
          {c_high - c_low, std::size_t(c_high), false, 0, 0},
          {1, std::size_t(c_high + 1), true, 1, 0}}},
        {"a result with nothing outstanding does not wrap", {{-1, 0, false, 0, 0}, {1, 1, false, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SendBacklog backlog;
        for (const Step& step : c.steps)
        {
            int began = 0;
            int ended = 0;
            for (int i = 0; i < step.m_change; ++i)
                began += backlog.Sent() ? 1 : 0;
            for (int i = 0; i < -step.m_change; ++i)
                ended += backlog.Answered() ? 1 : 0;
            EXPECT_EQ(step.m_count, backlog.Count());
            EXPECT_EQ(step.m_full, backlog.Full());
            EXPECT_EQ(step.m_began, began);
            EXPECT_EQ(step.m_ended, ended);
        }
    }
}
