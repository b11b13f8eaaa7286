/*
 * Checks the text form of UTC offsets, first from given durations and then from the process's own
 * time zone, which a helper switches through TZ and puts back afterwards.
 */
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "Utils/UtcOffset.h"

namespace
{
    // The offset string under a time zone given as a POSIX TZ text.
    std::string OffsetIn(const char* tz)
    {
        const char* old = std::getenv("TZ");
        // Copied because setenv may invalidate the pointer getenv returned. An unset TZ is told
        // apart by the null pointer, not by this empty string.
        const std::string saved = old ? old : "";
        ::setenv("TZ", tz, 1);
        ::tzset();
        const std::string res = Utils::PosixDateTime::GetUtcOffsetString();
        if (old)
            ::setenv("TZ", saved.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        return res;
    }
}

TEST(UtcOffsetTest, SignHoursAndMinutes)
{
    using boost::posix_time::hours;
    using boost::posix_time::minutes;
    EXPECT_EQ(Utils::PosixDateTime::UtcOffsetToString(hours(0)), "+00:00");
    EXPECT_EQ(Utils::PosixDateTime::UtcOffsetToString(hours(5) + minutes(45)), "+05:45");
    // The sign stands once in front, for hours and minutes together.
    EXPECT_EQ(Utils::PosixDateTime::UtcOffsetToString(-(hours(9) + minutes(30))), "-09:30");
    EXPECT_EQ(Utils::PosixDateTime::UtcOffsetToString(hours(14)), "+14:00");
}

TEST(UtcOffsetTest, OffsetOfTheLocalTimeZone)
{
    EXPECT_EQ(OffsetIn("UTC0"), "+00:00");
    EXPECT_EQ(OffsetIn("IST-5:30"), "+05:30");  // POSIX TZ signs are west-positive
    EXPECT_EQ(OffsetIn("NST3:30"), "-03:30");
}
