// The send backlog's marks: full above the hold mark, until results bring it down to the
// low-water mark; each full period begins and ends once, whatever comes in between. A full
// backlog that hears no result for the stall interval ends its period and raises the hold mark to
// the second mark, and every later stall a step higher up to the top mark, until results bring it
// down to the low-water mark; a raised full period ends a step below where it began (the host's
// batch once learnt). The owner's wish to send more than the room begins a period too. The time
// is the test's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VdiCommon/SendBacklog.h"

using VdiCommon::SendBacklog;

namespace
{
    enum Op
    {
        Send,    // n packets go at the current time
        Answer,  // n results come at the current time
        Wait,    // n ms pass, then the owner's stall check runs
        More,    // the owner has more to send than the room (n unused)
    };

    // One step and what the backlog says after it.
    struct Step
    {
        Op m_op;
        int m_n;
        std::size_t m_count;
        bool m_full;
        std::size_t m_mark;  // the hold mark
        int m_began = 0;     // full periods begun during the step
        int m_ended = 0;     // full periods ended during the step
        int m_raised = 0;    // the mark raised during the step
        int m_lowered = 0;   // the mark lowered during the step
        std::size_t m_resume = 0;  // the resume mark; 0: the first low mark, or raised the default step's
        std::size_t m_room = ~std::size_t(0);  // the room below the hold mark; all ones: not checked
    };

    constexpr int c_high = static_cast<int>(SendBacklog::c_highWater);
    constexpr int c_low = static_cast<int>(SendBacklog::c_lowWater);
    constexpr int c_second = static_cast<int>(SendBacklog::c_stallWater);
    // Where a raised period that began one above the second mark ends with the default step.
    constexpr int c_secondLow = static_cast<int>(SendBacklog::c_stallWater + 1 - SendBacklog::c_releaseStep);
    constexpr int c_quiet = static_cast<int>(SendBacklog::c_stallMs);
    constexpr std::size_t c_h = SendBacklog::c_highWater;
    constexpr std::size_t c_s = SendBacklog::c_stallWater;
    constexpr std::size_t c_t = SendBacklog::c_topMark;
    constexpr std::size_t c_up = SendBacklog::c_raiseStep;

    struct Case
    {
        std::string name;
        std::vector<Step> steps;
        std::uint32_t start = 700000;  // the tick at the first step
    };

    void RunCase(const Case& c)
    {
        SCOPED_TRACE(c.name);
        SendBacklog backlog;
        std::uint32_t now = c.start;
        int index = 0;
        for (const Step& step : c.steps)
        {
            SCOPED_TRACE("step " + std::to_string(index++));
            int turns[4] = {0, 0, 0, 0};
            const auto tally = [&turns](unsigned turn) {
                turns[0] += (turn & SendBacklog::Began) != 0 ? 1 : 0;
                turns[1] += (turn & SendBacklog::Ended) != 0 ? 1 : 0;
                turns[2] += (turn & SendBacklog::Raised) != 0 ? 1 : 0;
                turns[3] += (turn & SendBacklog::Lowered) != 0 ? 1 : 0;
            };
            if (step.m_op == Wait)
            {
                now += static_cast<std::uint32_t>(step.m_n);
                tally(backlog.Stall(now));
            }
            for (int i = 0; step.m_op == Send && i < step.m_n; ++i)
                tally(backlog.Sent(now));
            for (int i = 0; step.m_op == Answer && i < step.m_n; ++i)
                tally(backlog.Answered(now));
            if (step.m_op == More)
                tally(backlog.Hold(now));
            EXPECT_EQ(step.m_count, backlog.Count());
            EXPECT_EQ(step.m_full, backlog.Full());
            EXPECT_EQ(step.m_mark, backlog.HoldMark());
            EXPECT_EQ(step.m_mark > c_h, backlog.RaisedMark());
            const std::size_t resume =
                step.m_mark > c_h ? step.m_mark + 1 - SendBacklog::c_releaseStep : SendBacklog::c_lowWater;
            EXPECT_EQ(step.m_resume != 0 ? step.m_resume : resume, backlog.ResumeMark());
            if (step.m_room != ~std::size_t(0))
            {
                EXPECT_EQ(step.m_room, backlog.Room());
            }
            EXPECT_EQ(step.m_began, turns[0]);
            EXPECT_EQ(step.m_ended, turns[1]);
            EXPECT_EQ(step.m_raised, turns[2]);
            EXPECT_EQ(step.m_lowered, turns[3]);
        }
    }

    std::size_t N(int n) { return static_cast<std::size_t>(n); }
}

TEST(SendBacklogTest, FullAboveTheHighMarkUntilDownToTheLowMarkOncePerPeriod)
{
    ASSERT_LT(SendBacklog::c_lowWater, SendBacklog::c_highWater);
    const Case cases[] = {
        {"up to the high mark is not full", {{Send, c_high, N(c_high), false, c_h}, {Answer, c_high, 0, false, c_h}}},
        {"one above begins a period, once",
         {{Send, c_high + 1, N(c_high + 1), true, c_h, 1}, {Send, 100, N(c_high + 101), true, c_h}}},
        {"between the marks it stays full; at the low mark it ends, once",
         {{Send, c_high + 1, N(c_high + 1), true, c_h, 1},
          {Answer, c_high - c_low, N(c_low + 1), true, c_h},
          {Answer, 1, N(c_low), false, c_h, 0, 1},
          {Answer, c_low, 0, false, c_h}}},
        {"sends between the marks after a period do not begin another",
         {{Send, c_high + 1, N(c_high + 1), true, c_h, 1},
          {Answer, c_high + 1 - c_low, N(c_low), false, c_h, 0, 1},
          {Send, c_high - c_low, N(c_high), false, c_h},
          {Send, 1, N(c_high + 1), true, c_h, 1}}},
        {"a result with nothing outstanding does not wrap", {{Answer, 1, 0, false, c_h}, {Send, 1, 1, false, c_h}}},
    };
    for (const Case& c : cases)
        RunCase(c);
}

// A host that completes writes only once more of them wait: while the backlog is full and no
// result comes for the stall interval, the period ends and the marks go up (full above the second
// mark until a step below where that began); back at the low-water mark the first marks hold again.
// Nothing but a full backlog that stays quiet raises the marks, and above the second mark only
// results help.
TEST(SendBacklogTest, AQuietFullBacklogRaisesTheMarkUntilResultsBringItDownToTheLowMark)
{
    ASSERT_LT(SendBacklog::c_highWater, static_cast<std::size_t>(c_secondLow));
    ASSERT_LT(static_cast<std::size_t>(c_secondLow), SendBacklog::c_stallWater);
    const Case cases[] = {
        {"quiet for the interval: the period ends and the mark is raised, once",
         {{Send, c_high + 1, N(c_high + 1), true, c_h, 1},
          {Wait, c_quiet - 1, N(c_high + 1), true, c_h},
          {Wait, 1, N(c_high + 1), false, c_s, 0, 1, 1},
          {Wait, 10 * c_quiet, N(c_high + 1), false, c_s},
          {Send, c_second - c_high - 1, N(c_second), false, c_s},
          {Send, 1, N(c_second + 1), true, c_s, 1}}},
        {"a result starts the quiet time again",
         {{Send, c_high + 1, N(c_high + 1), true, c_h, 1},
          {Wait, c_quiet - 50, N(c_high + 1), true, c_h},
          {Answer, 1, N(c_high), true, c_h},
          {Wait, c_quiet - 1, N(c_high), true, c_h},
          {Wait, 1, N(c_high), false, c_s, 0, 1, 1}}},
        {"a backlog that is not full is never raised",
         {{Send, c_high, N(c_high), false, c_h}, {Wait, 10 * c_quiet, N(c_high), false, c_h}}},
        {"raised and full: the period ends at the raised low mark, the marks come back at the low mark",
         {{Send, c_high + 1, N(c_high + 1), true, c_h, 1},
          {Wait, c_quiet, N(c_high + 1), false, c_s, 0, 1, 1},
          {Send, c_second - c_high, N(c_second + 1), true, c_s, 1},
          {Answer, c_second - c_secondLow, N(c_secondLow + 1), true, c_s},
          {Answer, 1, N(c_secondLow), false, c_s, 0, 1},
          {Send, c_second - c_secondLow, N(c_second), false, c_s},
          {Answer, c_second - c_low - 1, N(c_low + 1), false, c_s},
          {Answer, 1, N(c_low), false, c_h, 0, 0, 0, 1},
          {Send, c_high - c_low + 1, N(c_high + 1), true, c_h, 1}}},
        {"raised and not full: the mark comes back at the low mark alone",
         {{Send, c_high + 1, N(c_high + 1), true, c_h, 1},
          {Wait, c_quiet, N(c_high + 1), false, c_s, 0, 1, 1},
          {Answer, c_high - c_low, N(c_low + 1), false, c_s},
          {Answer, 1, N(c_low), false, c_h, 0, 0, 0, 1},
          {Answer, c_low, 0, false, c_h}}},
        {"raised and full again: a quiet interval ends that period too and raises the mark a step; "
         "the drop it saw is the host's batch, at which the next periods end",
         {{Send, c_high + 1, N(c_high + 1), true, c_h, 1},
          {Wait, c_quiet, N(c_high + 1), false, c_s, 0, 1, 1},
          {Send, c_second - c_high, N(c_second + 1), true, c_s, 1},
          {Answer, 30, N(c_second - 29), true, c_s},
          {Wait, c_quiet, N(c_second - 29), false, c_s + c_up, 0, 1, 1, 0, c_s + c_up + 1 - 30},
          {Send, 50, N(c_second + c_up + 1), true, c_s + c_up, 1, 0, 0, 0, c_s + c_up + 1 - 30},
          {Answer, 29, N(c_second + c_up - 28), true, c_s + c_up, 0, 0, 0, 0, c_s + c_up + 1 - 30},
          {Answer, 1, N(c_second + c_up - 29), false, c_s + c_up, 0, 1, 0, 0, c_s + c_up + 1 - 30},
          {Answer, c_second + c_up - 29 - c_low, N(c_low), false, c_h, 0, 0, 0, 1},
          {Send, c_high + 1 - c_low, N(c_high + 1), true, c_h, 1},
          {Wait, c_quiet, N(c_high + 1), false, c_s, 0, 1, 1}}},
        {"a host that completes a batch once more than the second mark wait: each batch ends the "
         "period, from any lag up to the second mark",
         {{Send, c_high + 1, N(c_high + 1), true, c_h, 1},
          {Wait, c_quiet, N(c_high + 1), false, c_s, 0, 1, 1},
          {Send, c_second - c_high, N(c_second + 1), true, c_s, 1},
          {Answer, c_second / 4, N(c_second + 1 - c_second / 4), false, c_s, 0, 1},
          {Send, c_second / 4, N(c_second + 1), true, c_s, 1},
          {Answer, c_second / 4, N(c_second + 1 - c_second / 4), false, c_s, 0, 1}}},
        {"above the second mark no quiet time helps, only results",
         {{Send, c_high + 1, N(c_high + 1), true, c_h, 1},
          {Send, c_second - c_high + 12, N(c_second + 13), true, c_h},
          {Wait, 10 * c_quiet, N(c_second + 13), true, c_h},
          {Answer, 13, N(c_second), true, c_h},
          {Wait, c_quiet - 1, N(c_second), true, c_h},
          {Wait, 1, N(c_second), false, c_s, 0, 1, 1}}},
        {"a host that takes nothing at the second mark: each stall raises the mark a step, up to the "
         "top below the ceiling of the owner's packets; there only results help, and a batch then "
         "ends the period at the batch learnt",
         {{Send, c_high + 1, N(c_high + 1), true, c_h, 1},
          {Wait, c_quiet, N(c_high + 1), false, c_s, 0, 1, 1},
          {Send, c_second - c_high, N(c_second + 1), true, c_s, 1},
          {Wait, c_quiet, N(c_second + 1), false, c_s + c_up, 0, 1, 1},
          {Send, c_up, N(c_second + c_up + 1), true, c_s + c_up, 1},
          {Wait, c_quiet, N(c_second + c_up + 1), false, c_s + 2 * c_up, 0, 1, 1},
          {Send, c_up, N(c_second + 2 * c_up + 1), true, c_s + 2 * c_up, 1},
          {Wait, c_quiet, N(c_second + 2 * c_up + 1), false, c_s + 3 * c_up, 0, 1, 1},
          {Send, c_up, N(c_second + 3 * c_up + 1), true, c_s + 3 * c_up, 1},
          {Wait, c_quiet, N(c_second + 3 * c_up + 1), false, c_t, 0, 1, 1},
          {Send, static_cast<int>(c_t - c_s - 3 * c_up), N(c_t + 1), true, c_t, 1},
          {Wait, c_quiet, N(c_t + 1), true, c_t},
          {Wait, 100 * c_quiet, N(c_t + 1), true, c_t},
          {Answer, 10, N(c_t - 9), true, c_t},
          {Wait, c_quiet, N(c_t - 9), false, c_t, 0, 1, 0, 0, c_t + 1 - 10},
          {Send, 10, N(c_t + 1), true, c_t, 1, 0, 0, 0, c_t + 1 - 10},
          {Answer, 10, N(c_t - 9), false, c_t, 0, 1, 0, 0, c_t + 1 - 10}}},
        {"the tick wraps during the quiet time",
         {{Send, c_high + 1, N(c_high + 1), true, c_h, 1},
          {Wait, c_quiet - 1, N(c_high + 1), true, c_h},
          {Wait, 1, N(c_high + 1), false, c_s, 0, 1, 1}},
         0xFFFFFFFFu - 50},
    };
    for (const Case& c : cases)
        RunCase(c);
}

// The owner that has more to send than the room below the mark begins a full period at the count
// it is at (once); raised, that period ends a step below that count. Room is what may go before
// the mark is passed, nothing while full.
TEST(SendBacklogTest, MoreThanTheRoomBeginsAFullPeriodWhereTheCountIs)
{
    const std::size_t none = ~std::size_t(0);
    const Case cases[] = {
        {"first marks",
         {{Send, 400, 400, false, c_h, 0, 0, 0, 0, 0, c_h - 400},
          {More, 0, 400, true, c_h, 1, 0, 0, 0, 0, 0},
          {More, 0, 400, true, c_h, 0, 0, 0, 0, 0, 0},
          {Answer, 400 - c_low - 1, N(c_low + 1), true, c_h},
          {Answer, 1, N(c_low), false, c_h, 0, 1, 0, 0, 0, c_h - c_low}}},
        {"raised: the period ends a step below where it began",
         {{Send, c_high + 1, N(c_high + 1), true, c_h, 1},
          {Wait, c_quiet, N(c_high + 1), false, c_s, 0, 1, 1, 0, 0, c_s - c_high - 1},
          {Send, 300, N(c_high + 301), false, c_s},
          {More, 0, N(c_high + 301), true, c_s, 1, 0, 0, 0, N(c_high + 301) - SendBacklog::c_releaseStep, 0},
          {Answer, static_cast<int>(SendBacklog::c_releaseStep), N(c_high + 301) - SendBacklog::c_releaseStep, false,
           c_s, 0, 1, 0, 0, N(c_high + 301) - SendBacklog::c_releaseStep, none}}},
        {"past the mark by the owner's own packets: no room, and a quiet period raises the mark",
         {{Send, c_high + 3, N(c_high + 3), true, c_h, 1, 0, 0, 0, 0, 0},
          {Wait, c_quiet, N(c_high + 3), false, c_s, 0, 1, 1, 0, 0, c_s - c_high - 3}}},
    };
    for (const Case& c : cases)
        RunCase(c);
}

// When the owner's stall check is next due: the rest of the quiet interval, or a whole interval
// once it has passed or while only results can help.
TEST(SendBacklogTest, TheStallCheckIsDueAtTheEndOfTheQuietInterval)
{
    SendBacklog backlog;
    const std::uint32_t start = 1000;
    for (int i = 0; i < c_high + 1; ++i)
        backlog.Sent(start);
    EXPECT_EQ(SendBacklog::c_stallMs, backlog.StallCheckIn(start));
    EXPECT_EQ(SendBacklog::c_stallMs - 150, backlog.StallCheckIn(start + 150));
    backlog.Answered(start + 150);
    EXPECT_EQ(SendBacklog::c_stallMs - 10, backlog.StallCheckIn(start + 160));
    EXPECT_EQ(SendBacklog::c_stallMs, backlog.StallCheckIn(start + 150 + SendBacklog::c_stallMs + 5));
    for (int i = 0; i < c_second; ++i)
        backlog.Sent(start + 160);
    EXPECT_EQ(SendBacklog::c_stallMs, backlog.StallCheckIn(start + 160));
}
