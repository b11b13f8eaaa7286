// Arithmetic and comparison of Utils::Time, Utils::Date and Utils::DateTime.

#include <gtest/gtest.h>

#include "FatalText.h"
#include "Utils/MonthInfoTable.h"
#include "Utils/UtilsDateTime.h"

using Utils::Date;
using Utils::DateTime;
using Utils::Time;

namespace
{
    // Unsigned 32-bit milliseconds hold at most 49 whole days, so multiples of this constant must
    // stay below 50.
    constexpr Platform::dword c_dayMs = 24u * 3600u * 1000u;

    std::string Text(const Date& d) { return d.ToString("yyyy-MM-dd"); }

    // The reference: one day at a time.
    Date StepDays(Date d, unsigned int n)
    {
        // Slow but simple: it relies only on NextDay, which has its own test, so it can vouch for
        // the direct computation in AddDaysToDate.
        for (unsigned int i = 0; i < n; ++i)
            d.NextDay();
        return d;
    }
}

TEST(TimeArithmeticTest, AddingWrapsAtMidnightAndCountsMidnights)
{
    struct Case { Time start; Platform::dword ms; const char* end; int days; };
    // The return value counts midnights passed, not full days. In the last case 49 days pass 49
    // midnights, and 17:02:47.295 added to noon passes one more. Start and count together exceed
    // 32 bits there, so a plain 32-bit sum would give a wrong time.
    const Case cases[] = {
        {Time(10, 0, 0, 0), c_dayMs, "10:00:00.000", 1},
        {Time(23, 59, 59, 999), 1, "00:00:00.000", 1},
        {Time(0, 0, 0, 0), 999, "00:00:00.999", 0},
        {Time(0, 0, 0, 999), 1001, "00:00:02.000", 0},
        {Time(12, 0, 0, 0), 0xFFFFFFFF, "05:02:47.295", 50},  // 49 days 17:02:47.295 later
    };
    for (const Case& c : cases)
    {
        Time t = c.start;
        EXPECT_EQ(c.days, t.AddTicksToTime(c.ms));
        EXPECT_EQ(c.end, t.ToString("HH:mm:ss.zzz"));
    }
}

TEST(DateArithmeticTest, NextDayFollowsTheCalendar)
{
    struct Case { Date start; const char* next; };
    // 2024 is a leap year, 2100 is not, being a century not divisible by 400, and 2000 is.
    const Case cases[] = {
        {Date(2024, 2, 28), "2024-02-29"},
        {Date(2100, 2, 28), "2100-03-01"},
        {Date(2000, 2, 29), "2000-03-01"},
        {Date(2023, 12, 31), "2024-01-01"},
        {Date(65535, 12, 31), "0000-01-01"},  // the 16-bit year wraps
    };
    for (const Case& c : cases)
    {
        Date d = c.start;
        d.NextDay();
        EXPECT_EQ(c.next, Text(d));
    }
}

TEST(DateArithmeticTest, AddingDaysMatchesStepsAndNeverLoops)
{
    // The starts cover a leap day and the day before it, a year end ahead of the non-leap 1900,
    // year 0, and the last year before the wrap.
    const Date starts[] = {Date(2024, 2, 28), Date(1899, 12, 31), Date(0, 1, 1), Date(65535, 6, 15),
                           Date(2000, 2, 29)};
    for (const Date& start : starts)
    {
        // 1461 days are four years with one leap day, and 146097 are a full 400-year Gregorian
        // cycle; 400000 runs through more than two such cycles.
        for (unsigned int n : {0u, 1u, 59u, 365u, 366u, 1461u, 146097u, 400000u})
        {
            Date closed = start;
            closed.AddDaysToDate(n);
            EXPECT_EQ(Text(StepDays(start, n)), Text(closed)) << Text(start) << " + " << n;
        }
    }
    // The largest count: closed-form, and the ring of 65536 years brings it back consistently.
    Date d(2024, 3, 5);
    // Stepping over four billion days would take too long, so the jump is compared with one that
    // is a day shorter plus a single NextDay.
    d.AddDaysToDate(0xFFFFFFFFu);
    Date again(2024, 3, 5);
    again.AddDaysToDate(0xFFFFFFFFu - 1);
    again.NextDay();
    EXPECT_EQ(Text(again), Text(d));
}

TEST(DateTimeArithmeticTest, DateFollowsTheMidnightsOfItsTime)
{
    DateTime dt(Date(2023, 12, 31), Time(23, 59, 59, 999));
    dt.AddTicksToDateTime(1);
    EXPECT_EQ("2024-01-01 00:00:00.000", dt.ToString("yyyy-MM-dd", "HH:mm:ss.zzz"));
    // The time is exactly midnight here, so three days and 1 ms pass three midnights and leave
    // 00:00:00.001.
    dt.AddTicksToDateTime(3 * c_dayMs + 1);
    EXPECT_EQ("2024-01-04 00:00:00.001", dt.ToString("yyyy-MM-dd", "HH:mm:ss.zzz"));
}

TEST(DateTimeCompareTest, NullIsLessAndFieldsDecide)
{
    // Null sorts before midnight, the smallest real time, so it is not treated as zero.
    EXPECT_EQ(-1, Time().Compare(Time(0, 0, 0, 0)));
    EXPECT_EQ(1, Time(0, 0, 0, 0).Compare(Time()));
    EXPECT_EQ(0, Time().Compare(Time()));
    EXPECT_EQ(0, Date().Compare(Date()));
    EXPECT_LT(Time(9, 59, 59, 999), Time(10, 0, 0, 0));
    EXPECT_EQ(Time(10, 0, 0, 0), Time(10, 0, 0, 0));
    EXPECT_LT(Date(2024, 2, 29), Date(2024, 3, 1));
    EXPECT_GT(Date(2025, 1, 1), Date(2024, 12, 31));
    // Years above 32767 compare by year too (no signed overflow in the key).
    EXPECT_GT(Date(40000, 1, 1), Date(30000, 12, 31));
    EXPECT_LT(Date(32767, 12, 31), Date(32768, 1, 1));
    // The date decides first, though the time of the later date is the earlier one. Times count
    // only when the dates are equal, and two null dates are equal too.
    EXPECT_EQ(1, DateTime(Date(2024, 1, 2), Time(0, 0)).Compare(DateTime(Date(2024, 1, 1), Time(23, 0))));
    EXPECT_EQ(-1, DateTime(Date(2024, 1, 1), Time(1, 0)).Compare(DateTime(Date(2024, 1, 1), Time(2, 0))));
    EXPECT_EQ(-1, DateTime(Date(), Time(2, 0)).Compare(DateTime(Date(), Time(3, 0))));
}

TEST(DateArithmeticTest, DayNumbersCountDaysBetweenDates)
{
    EXPECT_EQ(366, Date(1, 1, 1).AsDays());
    EXPECT_EQ(366, Date(2025, 1, 1).AsDays() - Date(2024, 1, 1).AsDays());
    EXPECT_EQ(1, Date(2024, 3, 1).AsDays() - Date(2024, 2, 29).AsDays());
    // 100 years of 365 days plus 24 leap days, 1904 to 1996, as 1900 has none.
    EXPECT_EQ(36524, Date(2000, 1, 1).AsDays() - Date(1900, 1, 1).AsDays());
    // AsSeconds drops the 800 ms, giving 18367; ToInteger below counts milliseconds and gives
    // 18367800.
    EXPECT_EQ(5 * 3600 + 6 * 60 + 7, Time(5, 6, 7, 800).AsSeconds());
    EXPECT_EQ(86400, Time::SecondsInDay());
    EXPECT_EQ(((5 * 60 + 6) * 60 + 7) * 1000 + 800, Time(5, 6, 7, 800).ToInteger());
}

TEST(MonthInfoTableTest, LeapYearsAndMonthLengths)
{
    const Utils::MonthInfoTable& t = Utils::CMonthInfoTable;
    EXPECT_EQ(29, t.DaysInMonth(2, 2000));
    EXPECT_EQ(29, t.DaysInMonth(2, 2024));
    EXPECT_EQ(28, t.DaysInMonth(2, 1900));
    EXPECT_EQ(28, t.DaysInMonth(2, 2100));
    EXPECT_EQ(31, t.DaysInMonth(12, 2100));
    // Months are numbered from 1, so 9 is September.
    EXPECT_STREQ("Sep", t.Info(9).m_shortName);
}

TEST(DateTimeArithmeticDeathTest, NullAndBadMonthAreFatal)
{
    EXPECT_DEATH(Time().AddTicksToTime(1), TestUtils::Fatal("!m_isNull"));
    EXPECT_DEATH(Date().NextDay(), TestUtils::Fatal("!m_isNull"));
    EXPECT_DEATH(Date().AsDays(), TestUtils::Fatal("!m_isNull"));
    // The expected text is a regular expression, so its parentheses are escaped.
    EXPECT_DEATH(DateTime().AddTicksToDateTime(1), TestUtils::Fatal("!IsNull\\(\\)"));
    EXPECT_DEATH(Utils::CMonthInfoTable.DaysInMonth(13, 2024), TestUtils::Fatal("ValidMonthNo\\(monthNo\\)"));
}
