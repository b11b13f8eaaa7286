// Letter-pattern formatting and parsing of Utils::Time and Utils::Date.

#include <string>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "Utils/UtilsDate.h"
#include "Utils/UtilsDateTime.h"
#include "Utils/UtilsTime.h"

using Utils::Date;
using Utils::Time;

namespace
{
    // Null is checked first because ToString on a null value ends the process, as
    // NullValuesAreNotFormatted shows. The word "null" then lets one string column in the tables
    // hold both parsed values and refusals.
    std::string TimeText(const Time& t)
    {
        return t.IsNull() ? "null" : t.ToString("HH:mm:ss.zzz");
    }

    std::string DateText(const Date& d)
    {
        return d.IsNull() ? "null" : d.ToString("yyyy-MM-dd");
    }

    // Catches just TException (and what derives from it); another exception type escapes and fails
    // the calling test. The wide message is narrowed one character at a time, which suits the
    // plain ASCII messages compared here. The closing text keeps "no exception" distinct from any
    // expected message.
    template<class TException, class TFn>
    std::string ThrownText(TFn fn)
    {
        try
        {
            fn();
        }
        catch (const TException& e)
        {
            const std::wstring msg = e.getTextMessage();
            return std::string(msg.begin(), msg.end());
        }
        return "(nothing raised)";
    }
}

TEST(TimeTextTest, FormatsUnderLetterPatterns)
{
    struct Case { int h, m, s, ms; const char* format; const char* text; };
    // A run of two letters pads to two digits and a single letter does not pad, so 42 ms gives
    // "042" under "zzz" and "42" under "z". With a marker in the pattern 'h' counts in twelves, 13
    // becoming 1, yet midnight stays 0 and noon 12. 'H' keeps 13 beside the marker, and the marker
    // takes the letter case of the pattern.
    const Case cases[] = {
        {9, 5, 7, 42, "hh:mm:ss.zzz", "09:05:07.042"},
        {9, 5, 7, 42, "h:m:s.z", "9:5:7.42"},
        {0, 30, 0, 0, "h:mm ap", "0:30 am"},
        {12, 5, 0, 0, "h:mm ap", "12:05 pm"},
        {13, 5, 0, 0, "h:mm ap", "1:05 pm"},
        {13, 5, 0, 0, "H:mm AP", "13:05 PM"},
        {15, 0, 0, 0, "h 'map'", "3 map"},        // quoted "ap" switches twelve-hour mode on
        {15, 0, 0, 0, "HH 'at' mm", "15 at 00"},
        {15, 0, 0, 0, "hh 'x", "15 x"},           // quote runs to the end
        {15, 0, 0, 0, "h''h", "1515"},            // "''" is empty quoted text
        {11, 0, 0, 0, "A a AP", "A a AM"},        // lone 'A' and 'a' are plain characters
        {11, 0, 0, 0, "", ""},
    };
    for (const Case& c : cases)
    {
        const Time t(c.h, c.m, c.s, c.ms);
        EXPECT_EQ(c.text, t.ToString(c.format)) << c.format;
    }
}

TEST(TimeTextTest, UnsupportedRunRaisesWithTheRun)
{
    const Time t(1, 2, 3, 4);
    struct Case { const char* format; const char* run; };
    // The message is the offending run in lower case, so "HHH" and "hhh" both report "hhh".
    for (const Case& c : {Case{"HHH", "hhh"}, Case{"hhh", "hhh"}, Case{"zz", "zz"}, Case{"zzzz", "zzzz"},
                          Case{"mmm", "mmm"}, Case{"sss", "sss"}})
        EXPECT_EQ(c.run, ThrownText<Time::InvalidTimeFormat>([&]() { t.ToString(c.format); })) << c.format;
    // Parsing takes "zz" (up to three digits of milliseconds).
    for (const Case& c : {Case{"HHH", "hhh"}, Case{"zzzz", "zzzz"}, Case{"mmm", "mmm"}, Case{"sss", "sss"}})
        EXPECT_EQ(c.run, ThrownText<Time::InvalidTimeFormat>([&]() { Time::FromString("1", c.format); }))
            << c.format;
    EXPECT_EQ("00:00:00.042", Time::FromString("42", "zz").ToString("HH:mm:ss.zzz"));
}

TEST(TimeTextTest, ParsesUnderLetterPatterns)
{
    struct Case { const char* text; const char* format; const char* parsed; };
    // "null" stands for text that does not fit the pattern. PM adds twelve except to 12 itself:
    // 1:30 becomes 13:30 and 12:30 stays. With AM the hour must already be below 12, so midnight
    // is written 0:30. A mixed-case "Pm" satisfies the marker but does not count as PM, and under
    // 'H' the marker leaves the hour alone. An empty pattern reads nothing and yields midnight.
    const Case cases[] = {
        {"9:5", "h:m", "09:05:00.000"},
        {"09:05", "h:m", "null"},          // leading zero beyond a run of one
        {"09:05", "hh:mm", "09:05:00.000"},
        {"10-20", "hh:mm", "10:20:00.000"},  // separators are not compared
        {"", "hh:mm", "null"},
        {"x", "", "00:00:00.000"},
        {"7.042", "s.zzz", "00:00:07.042"},
        {"7.042", "s.z", "null"},
        {"7.42", "s.z", "00:00:07.042"},   // 'z' counts milliseconds, not a fraction
        {"123", "hh", "null"},             // more digits than the field takes
        {"1:30 PM", "h:mm AP", "13:30:00.000"},
        {"12:30 PM", "h:mm AP", "12:30:00.000"},
        {"12:30 AM", "h:mm AP", "null"},
        {"0:30 AM", "h:mm AP", "00:30:00.000"},
        {"1:30 pm", "h:mm AP", "13:30:00.000"},
        {"1:30 Pm", "h:mm AP", "01:30:00.000"},
        {"1:30", "h:mm AP", "null"},        // no marker left in the text
        {"1:30 PM", "H:mm AP", "01:30:00.000"},
        {"10 past 5", "hh 'past' m", "10:05:00.000"},
        {"10", "hh 'past long' m", "null"},  // quoted text runs past the end: no minute left
        {"10", "hh 'past long'", "10:00:00.000"},
        {"1", "h:m:s", "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.parsed, TimeText(Time::FromString(c.text, c.format))) << c.text << " / " << c.format;
}

TEST(TimeTextTest, FieldsOutOfRangeRaiseBadTime)
{
    // Digits that fit the field but exceed its range raise instead of giving null: "25" is a
    // readable two-digit hour, unlike "123" under "hh" in the table above. The limits are
    // exclusive, so 24 hours, 60 minutes and 1000 milliseconds are refused.
    EXPECT_EQ("BadTime", ThrownText<Time::BadTime>([]() { Time::FromString("25:00", "hh:mm"); }));
    EXPECT_EQ("BadTime", ThrownText<Time::BadTime>([]() { Time(10, 60, 0, 0); }));
    EXPECT_EQ("BadTime", ThrownText<Time::BadTime>([]() { Time(10, 0, 0, 1000); }));
    EXPECT_EQ("BadTime", ThrownText<Time::BadTime>([]() { Time(24, 0); }));
}

TEST(TimeTextTest, OutputFormOfFromStringTellsValidity)
{
    Time t;
    EXPECT_TRUE(Time::FromString("10:20", "hh:mm", t));
    EXPECT_EQ("10:20:00.000", TimeText(t));
    // The variable still holds 10:20 from the successful call, so the null afterwards proves that
    // a failed parse overwrites its output.
    EXPECT_FALSE(Time::FromString("x", "hh:mm", t));
    EXPECT_TRUE(t.IsNull());
}

TEST(DateTextTest, FormatsUnderLetterPatterns)
{
    struct Case { int y, m, d; const char* format; const char* text; };
    // "yy" prints the last two digits of the year, 123 giving "23" and 5 giving "05", while "yyyy"
    // pads to four.
    const Case cases[] = {
        {2024, 3, 5, "dd.MM.yyyy", "05.03.2024"},
        {2024, 3, 5, "d MMM yy", "5 Mar 24"},
        {2024, 3, 5, "MMMM", "March"},
        {2024, 9, 30, "d MMMM", "30 September"},
        {5, 1, 1, "yyyy yy", "0005 05"},
        {123, 1, 1, "yy", "23"},
        {2024, 3, 5, "'dd' d", "dd 5"},
        {2024, 3, 5, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, Date(c.y, c.m, c.d).ToString(c.format)) << c.format;
}

TEST(DateTextTest, UnsupportedRunRaisesWithTheRun)
{
    const Date d(2024, 3, 5);
    // The run serves as both pattern and expected message, since dates report it with its letter
    // case kept, unlike times.
    for (const char* run : {"y", "yyy", "yyyyy", "ddd", "MMMMM"})
        EXPECT_EQ(run, ThrownText<Date::InvalidDateFormat>([&]() { d.ToString(run); })) << run;
    // Names are not read back.
    EXPECT_EQ("MMM", ThrownText<Date::InvalidDateFormat>([]() { Date::FromString("Mar", "MMM"); }));
    EXPECT_EQ("y", ThrownText<Date::InvalidDateFormat>([]() { Date::FromString("5", "y"); }));
}

TEST(DateTextTest, ParsesUnderLetterPatterns)
{
    struct Case { const char* text; const char* format; const char* parsed; };
    // Under "yy" 24 means 2024 and 75 means 1975, while the three digits 123 give 1900 + 123 =
    // 2023. A year before 1900 gives null and raises nothing. As with times, a single letter
    // refuses a leading zero and a missing field gives null.
    const Case cases[] = {
        {"5.3.24", "d.M.yy", "2024-03-05"},
        {"5.3.75", "d.M.yy", "1975-03-05"},
        {"5.3.123", "d.M.yy", "2023-03-05"},
        {"05.03.2024", "dd.MM.yyyy", "2024-03-05"},
        {"5.3.1899", "d.M.yyyy", "null"},  // before the earliest year
        {"x", "", "1900-01-01"},
        {"", "d.M.yyyy", "null"},
        {"05.3.2024", "d.M.yyyy", "null"},
        {"5.3", "d.M.yyyy", "null"},
        {"on 5.3.2024", "'on' d.M.yyyy", "2024-03-05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.parsed, DateText(Date::FromString(c.text, c.format))) << c.text << " / " << c.format;
}

TEST(DateTextTest, ImpossibleDatesRaiseBadDate)
{
    // All three fields can be read here, so the text itself is accepted and it is the calendar
    // that refuses 31 February with an exception.
    EXPECT_EQ("BadDate", ThrownText<Date::BadDate>([]() { Date::FromString("31.2.2024", "d.M.yyyy"); }));
    EXPECT_EQ("BadDate", ThrownText<Date::BadDate>([]() { Date(2023, 2, 29); }));
    EXPECT_EQ("BadDate", ThrownText<Date::BadDate>([]() { Date(2023, 13, 1); }));
    EXPECT_EQ("BadDate", ThrownText<Date::BadDate>([]() { Date(2023, 1, 0); }));
    // 2000 is a leap year because it divides by 400.
    EXPECT_NO_THROW(Date(2000, 2, 29));
}

TEST(DateTimeTextTest, JoinsDateAndTimeWithOneBlank)
{
    const Utils::DateTime dt(Date(2024, 3, 5), Time(9, 5, 7, 42));
    EXPECT_EQ("5.3.2024 9:05:07.042", dt.ToString("d.M.yyyy", "H:mm:ss.zzz"));
}

TEST(DateTimeTextDeathTest, NullValuesAreNotFormatted)
{
    EXPECT_DEATH(Time().ToString("hh"), TestUtils::Fatal("!m_isNull"));
    EXPECT_DEATH(Date().ToString("yyyy"), TestUtils::Fatal("!m_isNull"));
    // One null half is enough to make the joined value null. The parentheses are escaped because
    // the expected text is matched as a regular expression.
    EXPECT_DEATH(Utils::DateTime(Date(2024, 1, 1), Time()).ToString("d", "h"), TestUtils::Fatal("!IsNull\\(\\)"));
}
