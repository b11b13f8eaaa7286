/*
 * Checks that a long log message is cut to a head and a tail with a marker between them giving the
 * number of symbols removed. Wide strings and QString are covered, along with the "head/tail" text
 * form of the limits.
 */
#include <string>

#include <gtest/gtest.h>

#include <QString>

#include "AppUtils/Base/LogMsgTrimmer.h"
#include "AppUtils/ConfigTestHelpers.h"

using AppUtils::TrimmLogMsgParam;

namespace
{
    // Runs the copying and the in-place form and requires the same result. The output starts as
    // "old" to show that it is overwritten even when nothing is cut.
    std::wstring Trimmed(const std::wstring& text, std::uint64_t head, std::uint64_t tail)
    {
        std::wstring out = L"old";
        AppUtils::TrimmLogMsg(text, out, TrimmLogMsgParam(head, tail));
        std::wstring inPlace = text;
        AppUtils::TrimmLogMsg(inPlace, TrimmLogMsgParam(head, tail));
        EXPECT_EQ(inPlace, out);
        return out;
    }

    std::wstring Digits(std::size_t n)
    {
        std::wstring s;
        for (std::size_t i = 0; i < n; ++i)
            s += static_cast<wchar_t>(L'0' + i % 10);
        return s;
    }
}

TEST(LogMsgTrimmerTest, HeadMarkerAndTail)
{
    const std::wstring text = Digits(10000);
    const std::wstring cut = Trimmed(text, 8800, 200);
    // 8800 of head, 22 of marker with its two line breaks, and 200 of tail.
    EXPECT_EQ(cut.size(), 9022u);
    EXPECT_EQ(cut, text.substr(0, 8800) + L"\n<-Cut 1000 symbols->\n" + text.substr(9800));

    EXPECT_EQ(Trimmed(Digits(50), 30, 20), Digits(50));  // exactly head + tail
    EXPECT_EQ(Trimmed(Digits(10), 30, 20), Digits(10));
    EXPECT_EQ(Trimmed(Digits(70), 30, 20), Digits(70));  // a cut of 20: the marker is no shorter
    // One symbol more than above: the cut of 21 now exceeds the 20-symbol marker, and the tail
    // starts at 71 - 20 = 51.
    EXPECT_EQ(Trimmed(Digits(71), 30, 20), Digits(30) + L"\n<-Cut 21 symbols->\n" + Digits(71).substr(51));
    EXPECT_EQ(Trimmed(Digits(100), 10, 0), Digits(10) + L"\n<-Cut 90 symbols->\n");
    EXPECT_EQ(Trimmed(Digits(100), 0, 10), L"\n<-Cut 90 symbols->\n" + Digits(100).substr(90));
    EXPECT_EQ(Trimmed(Digits(100), UINT64_MAX, UINT64_MAX), Digits(100));  // no overflow of head + tail
}

TEST(LogMsgTrimmerTest, QStringKeepsSurrogatePairsWhole)
{
    // 40 ASCII, a pair (U+1F600) at 40-41, 40 ASCII, a pair at 82-83, 40 ASCII: 124 units.
    const QString pair = QString::fromUcs4(U"\U0001F600");
    const QString a(40, QLatin1Char('a'));
    const QString text = a + pair + a + pair + a;
    // The head grows from 41 to 42 units to keep its pair. The tail would start at 124 - 41 = 83,
    // so it moves on to 84 and drops its pair, leaving 84 - 42 = 42 units cut.
    const TrimmLogMsgParam param(41, 41);  // the head ends inside the first pair, the tail starts inside the second
    QString out;
    AppUtils::TrimmLogMsg(text, out, param);
    EXPECT_EQ(out, a + pair + QString("\n<-Cut 42 symbols->\n") + a);
    QString inPlace = text;
    AppUtils::TrimmLogMsg(inPlace, param);
    EXPECT_EQ(inPlace, out);
}

TEST(LogMsgTrimmerTest, HeadAndTailText)
{
    // Empty parts between slashes are ignored; exactly two unsigned numbers must remain.
    for (const char* text : {"8800/200", "8800//200", "/8800/200/"})
    {
        const TrimmLogMsgParam p(text);
        EXPECT_EQ(p.m_head, 8800u) << text;
        EXPECT_EQ(p.m_tail, 200u) << text;
    }
    for (const char* bad : {"8800", "1/2/3", "a/2", "", "-1/2"})
        EXPECT_EQ(AppUtilsTest::ErrorOf([&]() { TrimmLogMsgParam p(bad); }),
                  std::string("Bad trimming parameters '") + bad + "'")
            << bad;
}
