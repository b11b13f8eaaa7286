// How long an idle loop watches before it sleeps: it learns from idle spells that ended soon,
// stays within its bounds, and falls back when the loop sleeps long.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "iCore/IdleWatch.h"

using iCore::IdleWatch;
using us = std::chrono::microseconds;

namespace
{
    struct Case
    {
        const char* what;
        std::vector<int> sleptUs;  // idle spells that ended in a sleep, in order
        int watchUs;               // the watch after them
    };
}

TEST(IdleWatchTest, LearnsFromShortIdleSpellsWithinItsBounds)
{
    const int min = static_cast<int>(std::chrono::duration_cast<us>(IdleWatch::c_minWatch).count());
    const int max = static_cast<int>(std::chrono::duration_cast<us>(IdleWatch::c_maxWatch).count());
    ASSERT_EQ(4, min);
    ASSERT_EQ(150, max);
    const std::vector<Case> cases = {
        {"a new loop watches the least", {}, min},
        {"a wake-up soon after going idle: the next watch covers it with a margin", {40}, 60},
        {"a shorter spell later does not shrink it", {40, 10}, 60},
        {"spells near the bound: the watch stops at the bound", {140, 150}, max},
        {"a long sleep halves it", {100, 5000}, 75},
        {"long sleeps bring it back to the least, never below", {100, 5000, 5000, 5000, 5000, 5000, 5000}, min},
        {"a quiet loop stays at the least", {1000000, 1000000}, min},
    };
    for (const Case& c : cases)
    {
        IdleWatch watch;
        for (int spell : c.sleptUs)
            watch.Slept(us(spell));
        EXPECT_EQ(us(c.watchUs), watch.Watch()) << c.what;
    }
}

TEST(IdleWatchTest, ALoopsOwnBoundHoldsAndNeverGoesBelowTheLeast)
{
    IdleWatch shortBound(us(30));
    for (int spell : {20, 28})
        shortBound.Slept(us(spell));
    EXPECT_EQ(us(30), shortBound.Watch()) << "a spell within the bound: the watch stops at the bound";
    shortBound.Slept(us(40));
    EXPECT_EQ(us(15), shortBound.Watch()) << "a spell beyond the bound is a long sleep: halved";

    IdleWatch none(us(0));
    none.Slept(us(3));
    EXPECT_EQ(IdleWatch::c_minWatch, none.Watch()) << "a bound below the least is the least";
}
