/*
 * Pins down the exact text that the two formatters make of a log record, and how a time becomes
 * text on its own. The records come from one helper with a fixed time and thread, so a test
 * changes just the part it is about. Some text is kept between calls, so several tests mix their
 * records or go through their times twice, which would bring out a value left over from an earlier
 * call.
 */
#include <cstdint>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include "BvLogV2/IFormatter.h"
#include "BvLogV2/LogFormatters.h"
#include "BvLogV2/LogRecord.h"
#include "BvLogV2/PtimeFormatter.h"

namespace
{
    namespace pt = boost::posix_time;
    namespace gr = boost::gregorian;

    // The parts are added up to a time of day. The last one counts microseconds: 42318 is 0.042318
    // s, of which three digits show 042.
    pt::ptime Time(int year, int month, int day, int h, int m, int s, long micro)
    {
        return pt::ptime(gr::date(year, month, day), pt::hours(h) + pt::minutes(m) + pt::seconds(s) + pt::microseconds(micro));
    }

    BvLogV2::LogRecord Record(const std::string& path, const std::string& tag, const std::wstring& text)
    {
        BvLogV2::LogRecord r;
        // The level has no place in the expected lines of either formatter; only the tag tells the
        // kind of record.
        r.m_level = 7;
        r.m_path = path;
        r.m_tag = tag;
        r.m_text = text;
        r.m_time = Time(2026, 12, 11, 14, 3, 7, 42318);
        // An id is a pointer here, and its value is printed as a decimal number, hence the 77 in
        // the lines below.
        r.m_threadId = reinterpret_cast<void*>(std::uintptr_t(77));
        r.m_threadName = "NetThread/Bridge";
        return r;
    }
}

TEST(CsvFormatterTest, LineHeaderAndFooter)
{
    const auto csv = BvLogV2::CreateCsvFormatter();
    EXPECT_EQ(csv->Header(), L"time|thread|path|tag|data");
    EXPECT_EQ(csv->Footer(), L"");
    EXPECT_EQ(csv->Info(), L"");
    // The line break turns into one line feed and four bars. The bars stand for the empty columns
    // time, thread, path and tag, so "b" lands under data, the fifth column of the header.
    EXPECT_EQ(csv->Format(Record("R.NetThread", "Info", L"a\r\nb")),
              L"14:03:07.042 12/11|NetThread/Bridge [77]| [R.NetThread] | [Info] |a\n||||b");

    // Without a name the bare id fills the thread column, with no brackets around it.
    BvLogV2::LogRecord unnamed = Record("R", "Error", L"x");
    unnamed.m_threadName.clear();
    EXPECT_EQ(csv->Format(unnamed), L"14:03:07.042 12/11|77| [R] | [Error] |x");
}

TEST(CsvFormatterTest, LineBreaksFoldPerRun)
{
    const auto csv = BvLogV2::CreateCsvFormatter();
    // A run of \r and \n counts as one break: "a\n\n\r\nb" has one run and gets one new line,
    // "a\rb\nc" has two and gets two. A run at the end leaves a row with empty data. Bars inside
    // the text stay as they are, so only the first four bars of a line divide columns.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"a\n\n\r\nb", L"a\n||||b"},
        {L"\nx", L"\n||||x"},
        {L"x\r", L"x\n||||"},
        {L"a\rb\nc", L"a\n||||b\n||||c"},
        {L"a|b \"q\"", L"a|b \"q\""},
        {L"", L""},
    };
    const std::wstring prefix = L"14:03:07.042 12/11|NetThread/Bridge [77]| [R] | [Info] |";
    for (const auto& c : cases)
        EXPECT_EQ(csv->Format(Record("R", "Info", c.first)), prefix + c.second);
}

TEST(CsvFormatterTest, LineIntoAReusedStringIsTheSameAsAFreshOne)
{
    // The root formats every record into one string; the thread id's text is kept per thread.
    BvLogV2::LogRecord longer = Record("R.NetThread.Bridge", "Info", std::wstring(300, L'x'));
    BvLogV2::LogRecord other = Record("R", "Error", L"y");
    other.m_threadId = reinterpret_cast<void*>(std::uintptr_t(123456789));
    other.m_threadName.clear();
    BvLogV2::LogRecord wide = Record("R", "Info", L"z");
    wide.m_threadName = "Th\xC3\xA9";  // not ASCII: through the codec
    for (const auto& formatter : {BvLogV2::CreateCsvFormatter(), BvLogV2::CreateQuickFormatter()})
    {
        // Not empty at first, so a formatter that appends instead of replacing fails on the first
        // record.
        std::wstring line = L"what the string held before";
        // Goes from a line of over 300 characters to a short one and back, with two thread ids in
        // turn: neither the tail of the long line nor the text of the id before may stay.
        for (const BvLogV2::LogRecord* r : {&longer, &other, &wide, &longer, &other})
        {
            formatter->FormatTo(*r, line);
            EXPECT_EQ(line, formatter->Format(*r));
        }
    }
    // The loop compares two ways of formatting with each other, and both could be wrong alike, so
    // one line is checked against fixed text.
    std::wstring line;
    BvLogV2::CreateCsvFormatter()->FormatTo(other, line);
    EXPECT_EQ(line, L"14:03:07.042 12/11|123456789| [R] | [Error] |y");
}

TEST(QuickFormatterTest, PaddedPathAndTag)
{
    const auto quick = BvLogV2::CreateQuickFormatter();
    EXPECT_EQ(quick->Header(), L"");
    EXPECT_EQ(quick->Footer(), L"");
    // The path is filled up to 18 characters and the tag to 8: "R.NetThread" has 11 and gets seven
    // spaces. Longer ones, as in the cases below, are kept whole and push the rest to the right.
    EXPECT_EQ(quick->Format(Record("R.NetThread", "Info", L"started")),
              L"14:03:07.042 12/11 [R.NetThread       ] [Info    ] started");
    // The line break stays in the text here, where the csv line folds it.
    EXPECT_EQ(quick->Format(Record("R.abcdefghijklmnopq", "Ab", L"a\r\nb")),
              L"14:03:07.042 12/11 [R.abcdefghijklmnopq] [Ab      ] a\r\nb");
    EXPECT_EQ(quick->Format(Record("R.UtilsDebugLog.Long", "LogTraceOnce", L"")),
              L"14:03:07.042 12/11 [R.UtilsDebugLog.Long] [LogTraceOnce] ");
}

TEST(TimeTextTest, CutNotRounded)
{
    const auto csv = BvLogV2::CreateCsvFormatter();
    const auto quick = BvLogV2::CreateQuickFormatter();
    // Rounding would turn 23:59:59.999999 into midnight of the next day, and 1999 microseconds
    // into .002 where .001 is expected.
    const std::pair<pt::ptime, std::wstring> cases[] = {
        {Time(2027, 1, 1, 0, 0, 0, 0), L"00:00:00.000 01/01"},
        {Time(2026, 3, 9, 23, 59, 59, 999999), L"23:59:59.999 03/09"},
        {Time(2026, 12, 11, 14, 3, 7, 42318), L"14:03:07.042 12/11"},
        {Time(2026, 6, 30, 9, 5, 1, 1999), L"09:05:01.001 06/30"},
    };
    for (const auto& c : cases)
    {
        BvLogV2::LogRecord r = Record("R", "Info", L"t");
        r.m_time = c.first;
        r.m_threadName.clear();
        EXPECT_EQ(csv->Format(r), c.second + L"|77| [R] | [Info] |t");
        EXPECT_EQ(quick->Format(r), c.second + L" [R                 ] [Info    ] t");
    }
}

// The date and time of a second are worked out once and kept per thread: other days, other forms
// and times before 1970 in between must each get their own.
TEST(PtimeFormatterTest, EveryTimeGetsItsOwnDateAndSecond)
{
    // The first argument picks the form without the year, the second the number of digits after
    // the seconds.
    const Utils::PtimeFormatter shortForm(true, 3);
    const Utils::PtimeFormatter longForm(false, 6);
    // The first two share their time of day but not their date, and the last has the same second
    // as the first with another fraction. Text kept for a second must therefore be tied to the
    // date as well and must not include the fraction.
    const std::pair<pt::ptime, std::wstring> cases[] = {
        {Time(2026, 12, 11, 14, 3, 7, 42318), L"2026-12-11 14:03:07.042318 12/11/2026"},
        {Time(2026, 12, 12, 14, 3, 7, 500000), L"2026-12-12 14:03:07.500000 12/12/2026"},
        {Time(2026, 12, 12, 14, 3, 8, 0), L"2026-12-12 14:03:08.000000 12/12/2026"},
        {Time(1969, 12, 31, 23, 59, 59, 250000), L"1969-12-31 23:59:59.250000 12/31/1969"},
        {Time(1970, 1, 1, 0, 0, 0, 1), L"1970-01-01 00:00:00.000001 01/01/1970"},
        {Time(2026, 12, 11, 14, 3, 7, 999), L"2026-12-11 14:03:07.000999 12/11/2026"},
    };
    // The second round begins with the second that the first one ended with, so here only the
    // fraction changes between two calls, from .000999 to .042318.
    for (int round = 0; round < 2; ++round)
    {
        for (const auto& c : cases)
        {
            EXPECT_EQ(longForm.FormatTime(c.first), c.second);
            // The short form is cut out of the long one: twelve characters from place 11 are the
            // time with three digits, places 5 and 8 start month and day. The first case gives
            // "14:03:07.042" and "12/11".
            EXPECT_EQ(shortForm.FormatTime(c.first), c.second.substr(11, 12) + L" " + c.second.substr(5, 2) + L"/" +
                                                         c.second.substr(8, 2));
        }
    }
}

TEST(PtimeFormatterTest, ShortAndLongForms)
{
    const pt::ptime t = Time(2026, 12, 11, 14, 3, 7, 42318);
    EXPECT_EQ(Utils::PtimeFormatter(true, 3).FormatTime(t), L"14:03:07.042 12/11");
    EXPECT_EQ(Utils::PtimeFormatter(false, 3).FormatTime(t), L"2026-12-11 14:03:07.042 12/11/2026");
    EXPECT_EQ(Utils::PtimeFormatter(true, 6).FormatTime(t), L"14:03:07.042318 12/11");
    EXPECT_EQ(Utils::PtimeFormatter(true, 1).FormatTime(Time(2026, 1, 2, 3, 4, 5, 999999)), L"03:04:05.9 01/02");
    // All six digits with the leading zero, although this formatter shows three of them in a time.
    EXPECT_EQ(Utils::PtimeFormatter(true, 3).GetFracSec(t), L"042318");
}
