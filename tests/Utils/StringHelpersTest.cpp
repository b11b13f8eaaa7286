#include <deque>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "TestSupport/ErrorText.h"
#include "Utils/StringHelpers.h"
#include "Utils/StringHelpersSelfTest.h"
#include "UtilsTestHelpers.h"

using UtilsTest::AssertText;

TEST(StringHelpersTest, TrimmingUsesTwoDifferentBlankSets)
{
    // TrimBlanks strips space, tab, carriage return and line feed. TrimStr also strips vertical
    // tab and form feed, so the two are not interchangeable.
    EXPECT_EQ(Utils::TrimBlanks(std::string(" \t\r\n")), "");
    EXPECT_EQ(Utils::TrimBlanks(std::string("\va\f")), "\va\f");
    EXPECT_EQ(Utils::TrimBlanks(std::string("\t a b \r\n")), "a b");
    EXPECT_EQ(Utils::TrimBlanks(std::wstring(L" x ")), L"x");
    EXPECT_EQ(Utils::TrimStr(std::string("\va\f")), "a");
    EXPECT_EQ(Utils::TrimStr(std::wstring(L"\v a\t\f")), L"a");
    EXPECT_EQ(Utils::TrimStr(std::string(" ")), "");
}

TEST(StringHelpersTest, NarrowCaseConversionIsAsciiOnly)
{
    bool ok = false;
    EXPECT_EQ(Utils::StringUpCase(std::string("~1 DooM"), &ok), "~1 DOOM");
    EXPECT_TRUE(ok);
    // '@' and '[' lie directly before 'A' and after 'Z', so an off-by-one in the letter range
    // would change them.
    EXPECT_EQ(Utils::StringLowerCase(std::string("~1 DooM[@]"), &ok), "~1 doom[@]");
    EXPECT_TRUE(ok);

    const std::string high = "a\xE0Z";
    // A high byte makes the flag false but does not stop the conversion: the letters around it
    // still change and the byte itself is kept.
    EXPECT_EQ(Utils::StringUpCase(high, &ok), "A\xE0Z");
    EXPECT_FALSE(ok);
    // The flag pointer may be null when the caller does not need the answer.
    EXPECT_EQ(Utils::StringLowerCase(high, nullptr), "a\xE0z");

    // The flag tells about the input, not whether anything changed.
    std::string out(3, ' ');
    // This overload writes into a string the caller has already sized: its length must equal the
    // input's, or the call is fatal.
    EXPECT_TRUE(Utils::StringUpCase(std::string("ABC"), out));
    EXPECT_EQ(out, "ABC");

    EXPECT_EQ(Utils::StringUpCase(std::wstring(L"abc\u0436")), L"ABC\u0436");
    EXPECT_EQ(Utils::StringLowerCase(std::wstring(L"ABC")), L"abc");
}

TEST(StringHelpersTest, Comparisons)
{
    EXPECT_TRUE(Utils::StringStartWith(std::string("abc"), std::string("ab")));
    // An empty prefix matches, as does an empty search text further down.
    EXPECT_TRUE(Utils::StringStartWith(std::string("abc"), std::string()));
    EXPECT_FALSE(Utils::StringStartWith(std::string("ab"), std::string("abc")));
    EXPECT_FALSE(Utils::StringStartWith(std::wstring(L"abc"), std::wstring(L"AB")));

    EXPECT_TRUE(Utils::StringEqualNoCase(std::string("ABC"), std::string("abc")));
    EXPECT_FALSE(Utils::StringEqualNoCase(std::string("abc"), std::string("abcd")));
    EXPECT_TRUE(Utils::StringEqualNoCase(std::wstring(), std::wstring()));

    EXPECT_TRUE(Utils::StringContainsNoCase(std::string("Hello World"), std::string("o w")));
    EXPECT_TRUE(Utils::StringContainsNoCase(std::wstring(L"x"), std::wstring()));
    EXPECT_FALSE(Utils::StringContainsNoCase(std::string("abc"), std::string("abd")));

    EXPECT_TRUE(Utils::FinishedWithNoCase(std::string("file.TXT"), std::string(".txt")));
    // A suffix longer than the text is a plain mismatch, not an error.
    EXPECT_FALSE(Utils::FinishedWithNoCase(std::string("txt"), std::string(".txt")));
    EXPECT_FALSE(Utils::StartedWithNoCase(std::string("ab"), std::string("abc")));
    EXPECT_TRUE(Utils::StartedWithNoCase(std::wstring(L"-PSN_123"), std::wstring(L"-psn_")));
}

TEST(StringHelpersTest, SplitAppendsPiecesAtTheWholeDelimiter)
{
    using V = std::vector<std::string>;
    struct Case
    {
        const char* text;
        const char* delim;
        bool keepEmpty;
        V pieces;
    };
    // With empty pieces kept, the count is the number of delimiters plus one: "a,,b," has three
    // commas and gives four pieces, and an empty text gives one empty piece. In "a:b::c" the
    // single colon does not split, because the delimiter is matched as a whole.
    const Case cases[] = {
        {"a,,b,", ",", true, {"a", "", "b", ""}},
        {"a,,b,", ",", false, {"a", "b"}},
        {"a:b::c", "::", true, {"a:b", "c"}},
        {"<>mother<><>north<>", "<>", true, {"", "mother", "", "north", ""}},
        {"", ",", true, {""}},
        {"", ",", false, {}},
    };
    for (const Case& c : cases)
    {
        V out;
        EXPECT_EQ(Utils::Split(out, std::string(c.text), std::string(c.delim), c.keepEmpty), c.pieces.size());
        EXPECT_EQ(out, c.pieces) << c.text;
    }

    std::deque<std::wstring> wide{L"old1", L"old2"};
    // The result is the container's size after appending, not the number of new pieces: two old
    // entries plus "x" and "y" make 4. It equals the piece count just when the container starts
    // empty, as in the cases above.
    EXPECT_EQ(Utils::Split(wide, std::wstring(L"x;y"), std::wstring(L";"), false), 4u);
    EXPECT_EQ(wide.back(), L"y");
}

TEST(StringHelpersTest, SplitComplexStringReadsKeyValuePairs)
{
    // Traced through the text below: keys and values are trimmed, the empty piece, "c" without a
    // separator and "=x" without a key are dropped, "b=" keeps an empty value, and the later a=2
    // replaces a=1. Both settings of the merge flag must give this same map.
    const std::map<std::string, std::string> expected{{"a", "2"}, {"b", ""}};
    for (bool merge : {true, false})
    {
        EXPECT_EQ(Utils::SplitComplexString(std::string(" a = 1 ;; b=;c;=x;a=2"), std::string(";"),
                                            std::string("="), merge),
                  expected);
    }
    // An empty key-value separator yields an empty map, whereas Split treats an empty delimiter as
    // fatal.
    EXPECT_TRUE(Utils::SplitComplexString(std::string("a=1"), std::string(";"), std::string(), true).empty());
    const auto wide = Utils::SplitComplexString(std::wstring(L"k:v, m : w"), std::wstring(L","), std::wstring(L":"), true);
    EXPECT_EQ(wide, (std::map<std::wstring, std::wstring>{{L"k", L"v"}, {L"m", L"w"}}));
}

TEST(StringHelpersTest, PaddingCuttingQuoting)
{
    EXPECT_EQ(Utils::PadLeft(std::string("7"), 3, '0'), "007");
    // Padding never shortens: a width below the text's length, even a negative one, returns the
    // text as it is.
    EXPECT_EQ(Utils::PadRight(std::string("abc"), 2, ' '), "abc");
    EXPECT_EQ(Utils::PadRight(std::string("ab"), 4, '.'), "ab..");
    EXPECT_EQ(Utils::PadLeft(std::string("ab"), -5, '.'), "ab");
    EXPECT_EQ(Utils::PadLeft(std::wstring(L"7"), 3, '0'), L"007");

    // The ending counts towards the limit: 5 minus the 2 dots leaves room for 3 characters of the
    // text.
    EXPECT_EQ(Utils::CutString("abcdef", 5, ".."), "abc..");
    EXPECT_EQ(Utils::CutString("abc", 5, ".."), "abc");
    EXPECT_EQ(Utils::CutString(std::wstring(L"abcdef"), 5, std::wstring(L"..")), L"abc..");

    EXPECT_EQ(Utils::QuoteString(L"x", L"'"), L"'x'");

    std::string s = "a//";
    // One matching character goes per call, so the first slash stays. An empty string is accepted
    // and left alone.
    Utils::ClearLastCharIf(s, '/');
    EXPECT_EQ(s, "a/");
    std::string empty;
    Utils::ClearLastCharIf(empty, '/');
    EXPECT_EQ(empty, "");
    std::wstring w = L"ab";
    Utils::ClearLastCharIf(w, L'a');
    EXPECT_EQ(w, L"ab");
}

TEST(StringHelpersTest, CharacterClassesAreAscii)
{
    // An empty text passes, so a caller that needs at least one digit must test for emptiness
    // separately.
    EXPECT_TRUE(Utils::IsDigitsOnly(""));
    EXPECT_TRUE(Utils::IsDigitsOnly("0189"));
    EXPECT_FALSE(Utils::IsDigitsOnly("12a"));
    EXPECT_TRUE(Utils::IsAlphabeticOnly("azAZ"));
    EXPECT_FALSE(Utils::IsAlphabeticOnly("a\xE9"));
    EXPECT_TRUE(Utils::IsAlphanumericOnly("a1Z9"));
    EXPECT_FALSE(Utils::IsAlphanumericOnly("a_1"));
    EXPECT_EQ(Utils::GetDigitsOnly(std::string("+7 (495) 1-2")), "749512");
    // U+0661 is a digit in Unicode but not in ASCII, so it is dropped.
    EXPECT_EQ(Utils::GetDigitsOnly(std::wstring(L"\u0661a1")), L"1");
}

TEST(StringHelpersTest, WholeFiles)
{
    UtilsTest::TempDir dir;
    const std::string path = dir / "f.bin";
    // A missing file reads as an empty string, the same result as an empty file, so this function
    // cannot tell the two apart.
    EXPECT_EQ(Utils::StringWithContentsOfFile(path), "");
    const std::string content("a\0b\n", 4);
    EXPECT_TRUE(Utils::StringToFile(path, content));
    EXPECT_EQ(Utils::StringWithContentsOfFile(path), content);
    EXPECT_TRUE(Utils::StringToFile(path, ""));
    EXPECT_EQ(Utils::StringWithContentsOfFile(path), "");
    // Missing parent folders are not created; the write reports false.
    EXPECT_FALSE(Utils::StringToFile(dir / "no/such/folder/f", "x"));

    QByteArray data("untouched");
    // A failed load returns false and leaves the caller's buffer as it was, unlike the string
    // reader above, which has no failure result.
    EXPECT_FALSE(Utils::QtLoadFile(QString::fromStdString(dir / "missing"), data));
    EXPECT_EQ(data, QByteArray("untouched"));
    Utils::StringToFile(path, content);
    EXPECT_TRUE(Utils::QtLoadFile(QString::fromStdString(path), data));
    EXPECT_EQ(data, QByteArray(content.data(), 4));
}

// ---- the self-tests ----------------------------------------------------------------------------

namespace
{
    // Converts the ASCII letters and reports every text as pure ASCII.
    bool UpCaseIgnoringHighBytes(const std::string& in, std::string& out)
    {
        Utils::StringUpCase(in, out);
        return true;
    }
    bool NoConversion(const std::string& in, std::string& out)
    {
        // The flag stays plausible for ASCII input, so it is the text comparison that has to catch
        // this one.
        out = in;
        return true;
    }
    // Keeps the empty pieces whatever the flag says.
    std::size_t SplitKeepingEmpty(std::vector<std::string>& out, const std::string& text, const std::string& delim,
                                  bool)
    {
        return Utils::Split(out, text, delim, true);
    }
    std::size_t WideSplitInHalf(std::deque<std::wstring>& out, const std::wstring& text, const std::wstring& delim,
                                bool keepEmpty)
    {
        const std::size_t n = Utils::Split(out, text, delim, keepEmpty);
        // Overwrites the third piece after a correct split, so the returned count is still right
        // and just the content check can notice. The deque must hold at least three pieces here.
        out[2] = L"x";
        return n;
    }
}

TEST(StringHelpersSelfTest, PassOnTheBuiltFunctions)
{
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] { Utils::StringCaseConvTest(); }), "<none>");
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] { Utils::SplitTest(); }), "<none>");
}

TEST(StringHelpersSelfTest, BrokenFunctionsFailWithTheirCheck)
{
    using Utils::StringLowerCase;
    using Utils::StringUpCase;
    // The exception's text is the failed expression itself, so each expected string proves which
    // check fired and not merely that something failed. The self-test's parameter types select the
    // right overload of StringUpCase and StringLowerCase.
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] { Utils::StringCaseConvTest(&NoConversion, &StringLowerCase); }),
              "StringUpCase(\"~1@ DooM\", &ok) == \"~1@ DOOM\"");
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] { Utils::StringCaseConvTest(&UpCaseIgnoringHighBytes, &StringLowerCase); }),
              "!ok");
    // The upper-case function in the lower-case role satisfies the upper-case checks, so the
    // failure has to come from a lower-case one.
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] { Utils::StringCaseConvTest(&StringUpCase, &StringUpCase); }),
              "StringLowerCase(\"~1@ DooM\", &ok) == \"~1@ doom\"");

    using Wide = std::deque<std::wstring>;
    // The template arguments are spelled out because a function pointer is needed here, with no
    // call to deduce them from.
    const Utils::WideSplitFn wideSplit = &Utils::Split<Wide, std::wstring>;
    // "mother north " ends in a delimiter, so keeping the empty piece gives 3 where 2 is expected.
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([&] { Utils::SplitTest(&SplitKeepingEmpty, wideSplit); }),
              "Split(result, string(\"mother north \"), string(\" \"), false) == 2");
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] {
                  Utils::SplitTest(&Utils::Split<std::vector<std::string>, std::string>, &WideSplitInHalf);
              }),
              "result.at(2) == L\"\"");
}

TEST(StringHelpersDeathTest, BrokenContractsAreFatal)
{
    // One character of room for two of input breaks the equal-length rule of the in-place
    // overloads.
    std::string shortOut(1, ' ');
    EXPECT_DEATH(Utils::StringUpCase(std::string("ab"), shortOut), AssertText("in.size() == out.size()"));
    EXPECT_DEATH(Utils::StringLowerCase(std::string("ab"), shortOut), AssertText("in.size() == out.size()"));
    // The ending must be strictly shorter than the limit: 2 < 2 is false, so a limit equal to the
    // ending's length is already fatal.
    EXPECT_DEATH(Utils::CutString("abcdef", 2, ".."), AssertText("ending.size() < size"));
    std::vector<std::string> out;
    EXPECT_DEATH(Utils::Split(out, std::string("a"), std::string(), true), AssertText("!delim.empty()"));
}
