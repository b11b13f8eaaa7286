// The stop deadline a thread's scope gives the thread stops made on it: the time left caps a stop's
// own limit, a nested scope cannot push it later, and it is the scope's thread's alone.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Utils/StopDeadline.h"

namespace
{
    using Utils::StopDeadline;
    using std::chrono::hours;
    using std::chrono::milliseconds;

    TEST(StopDeadlineTest, WithoutAScopeTheOwnLimitHolds)
    {
        EXPECT_EQ(milliseconds(5000), StopDeadline::Limit(milliseconds(5000)));
    }

    TEST(StopDeadlineTest, TheScopesTimeLeftCapsTheOwnLimitUntilItEnds)
    {
        {
            const StopDeadline scope(StopDeadline::Clock::now() + milliseconds(200));
            EXPECT_LE(StopDeadline::Limit(hours(1)), milliseconds(200));
            EXPECT_EQ(milliseconds(10), StopDeadline::Limit(milliseconds(10)));
        }
        EXPECT_EQ(hours(1), StopDeadline::Limit(hours(1)));
    }

    TEST(StopDeadlineTest, APassedDeadlineLeavesNoTime)
    {
        const StopDeadline scope(StopDeadline::Clock::now() - hours(1));
        EXPECT_EQ(milliseconds(0), StopDeadline::Limit(milliseconds(5000)));
    }

    TEST(StopDeadlineTest, ANestedScopeCannotPushTheDeadlineLater)
    {
        const StopDeadline outer(StopDeadline::Clock::now() + milliseconds(200));
        {
            const StopDeadline inner(StopDeadline::Clock::now() + hours(1));
            EXPECT_LE(StopDeadline::Limit(hours(1)), milliseconds(200));
        }
        EXPECT_LE(StopDeadline::Limit(hours(1)), milliseconds(200));
    }

    TEST(StopDeadlineTest, AnotherThreadKeepsItsOwnLimit)
    {
        const StopDeadline scope(StopDeadline::Clock::now() - hours(1));
        milliseconds other{};
        std::thread thread([&other]() { other = StopDeadline::Limit(milliseconds(5000)); });
        thread.join();
        EXPECT_EQ(milliseconds(5000), other);
    }
}
