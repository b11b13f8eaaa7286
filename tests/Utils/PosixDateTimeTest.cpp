// Conversions between ptime and QDateTime, HTTP dates, the derived parts of QtDateTime and its visual check.

#include <sstream>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <QDateTime>

#include "FatalText.h"
#include "Utils/PosixDateTime.h"
#include "Utils/QtDateTime.h"
#include "Utils/QtDateTimeSelfTest.h"

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

TEST(PosixDateTimeTest, ToQtKeepsTheCalendarFieldsAsLocalTime)
{
    // Special ptime values such as not_a_date_time and infinity have no calendar fields, so they
    // turn into a null QDateTime.
    EXPECT_TRUE(Utils::PosixDateTime::ToQt(pt::ptime(pt::not_a_date_time)).isNull());
    EXPECT_TRUE(Utils::PosixDateTime::ToQt(pt::ptime(pt::pos_infin)).isNull());

    // QTime holds whole milliseconds, so 123456 microseconds arrive as 123 ms and the remaining
    // 456 are lost. Date and hour are copied without a time zone shift.
    const pt::ptime t(gr::date(2024, 3, 5), pt::time_duration(13, 45, 30) + pt::microseconds(123456));
    const QDateTime q = Utils::PosixDateTime::ToQt(t);
    EXPECT_EQ(Qt::LocalTime, q.timeSpec());
    EXPECT_EQ(QDate(2024, 3, 5), q.date());
    EXPECT_EQ(QTime(13, 45, 30, 123), q.time());
}

// The rejected texts differ from the good one in one respect each where possible: 5 March 2024 was
// a Tuesday, so "Wed" fails on the weekday alone, and 2023 had no 29 February. Text after GMT is
// refused as well. A failing entry is reported by its length in characters.
TEST(PosixDateTimeTest, HttpDatesAreReadAsUtcAndAnythingElseIsNotADate)
{
    EXPECT_EQ(pt::ptime(gr::date(2024, 3, 5), pt::time_duration(13, 45, 30)),
              Utils::PosixDateTime::FromHttpDate(L"Tue, 05 Mar 2024 13:45:30 GMT"));
    // The library's reader alone would take a missing year as 1400, an hour of 25 as the next day
    // and seconds of 99 as the next minute.
    for (const wchar_t* bad : {L"", L"yesterday", L"Tue, 32 Mar 2024 13:45:30 GMT", L"Tue, 05 Xyz 2024 13:45:30 GMT",
                               L"Tue, 05 Mar 2024 25:45:30 GMT", L"Tue, 05 Mar", L"Tue, 05 Mar 2024 13:45:99 GMT",
                               L"Wed, 05 Mar 2024 13:45:30 GMT", L"Tue, 05 Mar 2024 13:45:30 GMT trailing",
                               L"Tue, 29 Feb 2023 13:45:30 GMT"})
        EXPECT_TRUE(Utils::PosixDateTime::FromHttpDate(bad).is_not_a_date_time()) << std::wstring(bad).size();
}

TEST(PosixDateTimeTest, LocalesAreThoseOfTheStandardStreams)
{
    // Two std::locale objects are equal when one is a copy of the other or both have the same
    // name, so this holds whatever locale the streams were given.
    EXPECT_EQ(std::cout.getloc(), Utils::GetLocale<char>());
    EXPECT_EQ(std::wcout.getloc(), Utils::GetLocale<wchar_t>());
}

TEST(QtDateTimeTest, PartsAreDerivedOnceAndAgainAfterSet)
{
    Utils::QtDateTime dt;
    EXPECT_TRUE(dt.IsNull());

    dt.Set(QDateTime(QDate(2024, 3, 5), QTime(9, 5, 7, 42)));
    dt.ResolveIsNeeded();
    EXPECT_EQ("05.03.2024 09:05:07.042", dt.GetDate().ToString("dd.MM.yyyy") + " " + dt.GetTime().ToString("hh:mm:ss.zzz"));
    // A second call with nothing changed must leave the parts as they were.
    dt.ResolveIsNeeded();
    EXPECT_EQ(5, dt.GetDate().Day());

    // ResolveIsNeeded is not called after this Set, so the getters themselves have to notice that
    // the parts from 2024 are stale.
    dt.Set(QDateTime(QDate(1999, 12, 31), QTime(23, 59)));
    EXPECT_EQ("31.12.1999 23:59", dt.GetDate().ToString("dd.MM.yyyy") + " " + dt.GetTime().ToString("HH:mm"));
}

TEST(QtDateTimeTest, FieldsQtCannotGiveMakeNullPartsNotErrors)
{
    // One missing half must not spoil the other: the date part is null while the time part still
    // gives hour 10. The object is const and the getters work without a prior ResolveIsNeeded.
    const Utils::QtDateTime badDate(QDateTime(QDate(), QTime(10, 0)));
    EXPECT_TRUE(badDate.GetDate().IsNull());
    EXPECT_FALSE(badDate.GetTime().IsNull());
    EXPECT_EQ(10, badDate.GetTime().Hour());
}

TEST(QtDateTimeDeathTest, NullObjectIsNotResolved)
{
    // ResolveIsNeeded requires a date to have been set, so callers that may hold an empty object
    // check IsNull first. The expected text is a regular expression, hence the escaped
    // parentheses.
    EXPECT_DEATH(Utils::QtDateTime().ResolveIsNeeded(), TestUtils::Fatal("!IsNull\\(\\)"));
}

// 32 lines of "d.M.yyyy H:mm:ss.zzz" showing today, one wait of 200 ms after each.
TEST(QtDateTimeTest, VisualCheckWrites32DatesAndTimes)
{
    std::ostringstream out;
    std::vector<unsigned int> waits;
    // The date is taken before and after the run because midnight may pass in between; a line may
    // then show either day.
    const QDate before = QDate::currentDate();
    // The wait is passed in as a callback, so the test records the 32 waits of 200 ms instead of
    // sleeping 6.4 seconds.
    Utils::DtCaptureVisualCheck(out, [&waits](unsigned int ms) { waits.push_back(ms); });
    const QDate after = QDate::currentDate();

    EXPECT_EQ(waits, std::vector<unsigned int>(32, 200));
    std::istringstream lines(out.str());
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
    {
        ++count;
        const std::size_t blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos) << line;
        Utils::Date date;
        Utils::Time time;
        ASSERT_TRUE(Utils::Date::FromString(line.substr(0, blank), "d.M.yyyy", date)) << line;
        ASSERT_TRUE(Utils::Time::FromString(line.substr(blank + 1), "H:mm:ss.zzz", time)) << line;
        // Formatting the parsed parts must give the line back exactly, which catches text that the
        // parser accepts but the format would not produce, such as a leading zero in the day.
        EXPECT_EQ(date.ToString("d.M.yyyy") + " " + time.ToString("H:mm:ss.zzz"), line);
        const QDate shown(date.Year(), date.Month(), date.Day());
        EXPECT_TRUE(shown == before || shown == after) << line;
    }
    EXPECT_EQ(count, 32);
}
