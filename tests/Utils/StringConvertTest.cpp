/*
 * Pins the conversions between narrow, wide and Qt strings: locale and UTF-8 bytes to wide text
 * and back, and Qt text to Windows-1251 bytes. The tests call free functions and share no state.
 * Their expected sizes rest on a 32-bit wchar_t and on a locale whose encoding is UTF-8.
 */
#include <string>

#include <QString>
#include <gtest/gtest.h>

#include "Utils/StringUtils.h"

TEST(StringConvertTest, EmptyInEmptyOut)
{
    EXPECT_EQ(Utils::LocaleStringToUnicode(""), L"");
    EXPECT_EQ(Utils::UnicodeToLocaleString(L""), "");
    EXPECT_EQ(Utils::Utf8ToWstring(""), L"");
    EXPECT_EQ(Utils::WstringToUtf8(L""), "");
}

TEST(StringConvertTest, EmbeddedZeroConvertsOverTheFullLength)
{
    // The explicit length matters: built from the pointer alone, the string would end at the zero
    // and hold just "a".
    const std::string narrow("a\0b", 3);
    const std::wstring wide(L"a\0b", 3);
    EXPECT_EQ(Utils::LocaleStringToUnicode(narrow), wide);
    EXPECT_EQ(Utils::UnicodeToLocaleString(wide), narrow);
}

TEST(StringConvertTest, AstralCharacterIsOneWideCharacter)
{
    const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600
    EXPECT_EQ(Utils::Utf8ToWstring(grin), std::wstring(1, wchar_t(0x1F600)));
    EXPECT_EQ(Utils::WstringToUtf8(std::wstring(1, wchar_t(0x1F600))), grin);
    // QString stores UTF-16, so the character is a surrogate pair there, and the two units are
    // copied without being joined into one wide character.
    EXPECT_EQ(Utils::QStringToWString(QString::fromUtf8(grin.c_str())).size(), 2u);
    EXPECT_EQ(Utils::LocaleStringToUnicode(grin).size(), 1u);
}

TEST(StringConvertTest, Utf8RoundTrip)
{
    for (const std::string s : {"plain", "Привет, мир", "\xE2\x82\xAC 5", "mixed Ё and \xF0\x9F\x98\x80"})
        EXPECT_EQ(Utils::WstringToUtf8(Utils::Utf8ToWstring(s)), s);
}

TEST(StringConvertTest, BadBytesAreReplacedNotRefused)
{
    const std::wstring w = Utils::Utf8ToWstring("a\xFF" "b");
    // One bad byte gives one character, so the neighbours keep their places. Which character
    // replaces it is left open.
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], L'a');
    EXPECT_EQ(w[2], L'b');
}

TEST(StringConvertTest, StrictUtf8RefusesWhatIsNotWellFormed)
{
    std::wstring out = L"kept";
    EXPECT_TRUE(Utils::Utf8ToWstringStrict("a\xC3\xA9\xF0\x9F\x98\x80", out));
    EXPECT_EQ(out, std::wstring(L"a\u00e9") + wchar_t(0x1F600));
    // A stray byte, a cut sequence, an overlong form, a surrogate: refused, the output untouched.
    for (const std::string& bad : {std::string("a\xFF"), std::string("\xC3"), std::string("\xC0\xAF"),
                                   std::string("\xED\xA0\x80")})
    {
        out = L"kept";
        EXPECT_FALSE(Utils::Utf8ToWstringStrict(bad, out));
        EXPECT_EQ(out, L"kept");
    }
}

TEST(StringConvertTest, Windows1251WithAndWithoutTheDosShift)
{
    const QString letters = QString::fromUtf8("АЯапря");
    // With the shift, 0xC0 to 0xEF move down by 0x40 and 0xF0 to 0xFF by 0x10: 0xC0 becomes 0x80,
    // 0xFF becomes 0xEF.
    EXPECT_EQ(Utils::QStringToString(letters, true), "\x80\x9F\xA0\xAF\xE0\xEF");
    EXPECT_EQ(Utils::QStringToString(letters, false), "\xC0\xDF\xE0\xEF\xF0\xFF");
    EXPECT_EQ(Utils::QStringToString(QString::fromUtf8("Ёё"), true), "\xA8\xB8");
    EXPECT_EQ(Utils::QStringToString(QString("abc"), true), "abc");
}

using StringConvertDeathTest = ::testing::Test;

TEST_F(StringConvertDeathTest, WideToQStringIsUnimplemented)
{
    EXPECT_DEATH(Utils::WStringToQString(L"x"), "Unimplemented!");
}
