/*
 * Checks the path from a macOS date or time pattern to the text Qt shows: letters are translated
 * run by run, quoted literals are carried over, and the result is given to QDate and QTime. Other
 * cases cover the reader of quoted literals, which moves the caller's index. The last test
 * installs its own pattern source and compares what SystemLocale takes from it with what comes
 * from the QLocale it holds.
 */
#include <map>
#include <string>

#include <QDate>
#include <QTime>
#include <gtest/gtest.h>

#include "Platform/MacImpl/DateFormatter.h"
#include "Platform/MacImpl/MacDateFormat.h"
#include "Platform/SystemLocale.h"

namespace
{
    // Leaving the scope installs an empty source, not the one found on entry, so these scopes do
    // not nest.
    struct PatternsScope
    {
        explicit PatternsScope(const MacStandIn::LocalePatterns& p) { MacStandIn::SetLocalePatterns(p); }
        ~PatternsScope() { MacStandIn::SetLocalePatterns({}); }
    };
}

TEST(LocaleFormatsTest, MacPatternsInQtTerms)
{
    // A run of one letter is translated as a whole, so its length decides: "SS" gives "z" but
    // "SSS" gives "zzz", and "y" gives "yyyy" while "yy" stays. Dropped runs leave their
    // separators behind, which is why "G y QQQ w D" ends up with one space before the year and
    // three after it.
    const struct
    {
        const char* mac;
        const char* qt;
    } cases[] = {
        {"h:mm a", "h:mm AP"},
        {"EEEE, d MMMM y", "dddd, d MMMM yyyy"},
        {"dd.MM.yy", "dd.MM.yy"},
        {"MMMMM", "MMM"}, {"LLL", "MMM"}, {"LLLL", "MMMM"}, {"MMMMMM", "MMMMMM"},
        {"EEEEE", "ddd"}, {"E", "ddd"}, {"EEEE", "dddd"},
        {"e", "d"}, {"ee", "dd"}, {"eeeee", "ddd"}, {"cccccc", "ddd"},
        {"SSSS", "zzz"}, {"SSS", "zzz"}, {"SS", "z"}, {"S", "z"},
        {"yy", "yy"}, {"y", "yyyy"}, {"yyy", "yyyy"}, {"uu", "yy"},
        {"K:mm", "h:mm"}, {"jj", "hh"}, {"k:mm", "H:mm"}, {"HH:mm:ss", "HH:mm:ss"},
        {"h:mm a zzzz", "h:mm AP t"}, {"ZZZZZ", "t"}, {"VV O x X v", "t t t t t"},
        // Era, quarter, week, day-of-year letters vanish with their runs; so do unknown letters.
        {"G y QQQ w D", " yyyy   "}, {"GGGG qq W F g A Y U B", "        "},
        // The six characters between Z and a, and other signs, are kept.
        {"[_^\\`]", "[_^\\`]"}, {"y/M-d", "yyyy/M-d"},
        // Literals: two quotes outside a literal, a doubled quote inside one, a missing end.
        {"h''mm", "h''mm"}, {"''", "''"},
        {"HH 'o''clock'", "HH 'o''clock'"},
        {"'at' h", "'at' h"}, {"'it''s' EEEE", "'it''s' dddd"}, {"d 'de' MMMM", "d 'de' MMMM"},
        {"h 'open", "h 'open'"}, {"h '", "h ''"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MacSpec::MacToQtFormat(QString::fromUtf8(c.mac)).toStdString(), c.qt) << c.mac;
}

TEST(LocaleFormatsTest, TranslatedLiteralsRenderAsTheSystemWouldShowThem)
{
    const QTime t(14, 5, 9);
    EXPECT_EQ(t.toString(MacSpec::MacToQtFormat("HH 'o''clock'")), "14 o'clock");
    EXPECT_EQ(t.toString(MacSpec::MacToQtFormat("h''mm")), "14'05");  // no AP: Qt counts 24 hours
    EXPECT_EQ(t.toString(MacSpec::MacToQtFormat("h:mm a")), "2:05 PM");
    // Without its quotes the d of "de" would be read as the day number and print as "7e".
    EXPECT_EQ(QDate(2024, 3, 7).toString(MacSpec::MacToQtFormat("EEEE, d 'de' MMMM y")), "Thursday, 7 de March 2024");
}

TEST(LocaleFormatsTest, ReadingAQuotedLiteral)
{
    // start is the index of the opening quote, end the index just past the literal. In "x'y'z"
    // reading starts at 1 and stops at 4, on the z; a literal with no closing quote runs to the
    // end of the string.
    const struct
    {
        const char* format;
        int start;
        const char* literal;
        int end;
    } cases[] = {
        {"'abc'x", 0, "abc", 5}, {"''x", 0, "'", 2}, {"'", 0, "", 1}, {"'o''clock'", 0, "o'clock", 10},
        {"'abc", 0, "abc", 4}, {"x'y'z", 1, "y", 4}, {"'a''", 0, "a'", 4},
    };
    for (const auto& c : cases)
    {
        int index = c.start;
        EXPECT_EQ(Platform::LocaleUtils::ReadEscapedFormatString(c.format, &index).toStdString(), c.literal)
            << c.format;
        EXPECT_EQ(index, c.end) << c.format;
    }
}

TEST(LocaleFormatsTest, ThePatternsOfTheCurrentLocale)
{
    // en_US by default.
    EXPECT_EQ(Platform::GetMacDateFormat(kCFDateFormatterShortStyle), "M/d/yy");
    EXPECT_EQ(Platform::GetMacDateFormat(kCFDateFormatterLongStyle), "MMMM d, yyyy");
    EXPECT_EQ(Platform::GetMacTimeFormat(kCFDateFormatterShortStyle), "h:mm AP");

    // Keys are the date style and the time style, 0 leaving that part out: {3, 0} is the long date
    // alone, {0, 1} the short time alone.
    const std::map<std::pair<long, long>, std::wstring> german = {
        {{1, 0}, L"dd.MM.yy"}, {{3, 0}, L"d. MMMM y"}, {{0, 1}, L"HH:mm"}, {{0, 3}, L"HH:mm:ss z"},
    };
    // The lambda refers to the map, so the map has to be declared before the scope and outlive it.
    PatternsScope scope([&german](CFDateFormatterStyle date, CFDateFormatterStyle time) {
        const auto it = german.find({date, time});
        return it == german.end() ? boost::optional<std::wstring>() : it->second;
    });
    const Platform::SystemLocale locale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(locale.DateFormatImpl(QLocale::ShortFormat), "dd.MM.yy");
    EXPECT_EQ(locale.DateFormatImpl(QLocale::LongFormat), "d. MMMM yyyy");
    // A narrow date is answered with the long pattern.
    EXPECT_EQ(locale.DateFormatImpl(QLocale::NarrowFormat), "d. MMMM yyyy");
    EXPECT_EQ(locale.TimeFormatImpl(QLocale::ShortFormat), "HH:mm");
    EXPECT_EQ(locale.TimeFormatImpl(QLocale::LongFormat), "HH:mm:ss t");
    EXPECT_EQ(Platform::GetMacDateFormat(kCFDateFormatterMediumStyle), "");  // the locale has none

    // The plain forms ask the held locale.
    EXPECT_EQ(locale.DateFormat(QLocale::ShortFormat), QLocale(QLocale::German).dateFormat(QLocale::ShortFormat));
    EXPECT_EQ(locale.TimeFormat(QLocale::LongFormat), QLocale(QLocale::German).timeFormat(QLocale::LongFormat));
}
