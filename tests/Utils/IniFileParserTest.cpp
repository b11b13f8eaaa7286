// The line parser: comment cutting, splitting and unquoting into token lines.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/ErrorText.h"
#include "Utils/IniFileParser.h"

using Utils::IniFileParser;

namespace
{
    using Tokens = std::vector<std::wstring>;

    // Keeps the quoted test lines readable by sparing them escaped quotes.
    const std::wstring Q = L"\"";

    // Uses the default configuration, under which quotes are removed from the tokens.
    IniFileParser::Res Parse(const std::vector<std::wstring>& lines)
    {
        return IniFileParser::Parse(IniFileParser::Config(), lines);
    }

    // Cuts each wide character to a char, which is enough for the ASCII lines used here; it serves
    // failure messages only.
    std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }
}

TEST(IniFileParserTest, SplitsAtBlanksOutsideQuotes)
{
    struct Case { std::wstring line; Tokens tokens; };
    // Splitting leaves the quotes in the tokens, as unquoting is a separate step. An unclosed
    // quote is no error here: it protects everything up to the end of the line, so the last blank
    // of "4 survives.
    const Case cases[] = {
        {L"  1   2  ", {L"1", L"2"}},
        {L"1 22 333", {L"1", L"22", L"333"}},
        {L"   ", {}},
        {L"1 22 ", {L"1", L"22"}},
        {Q + L"1 22" + Q + L"  3 " + Q + L"4 ", {Q + L"1 22" + Q, L"3", Q + L"4 "}},
        {L"a\tb c", {L"a\tb", L"c"}},  // a tab is an ordinary character
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.tokens, IniFileParser::DoSplit(c.line)) << Narrow(c.line);
}

TEST(IniFileParserTest, ParsesCommentsQuotesAndLineNumbers)
{
    const std::vector<std::wstring> lines = {
        L"// header ",
        L"a = b",
        L"",
        L"c 15 " + Q + L"in // comment " + Q + L"  63 // tail",
        L"d     100 " + Q + L" inside /*" + Q + L" start /* boom ",
        L"booroom " + Q + L" // more",
        L"doom*/  ",
        L"zoo-o-o-m " + Q + Q + L" " + Q + L"a" + Q + L" " + Q + L"0" + Q,
    };
    const IniFileParser::Res res = Parse(lines);
    ASSERT_TRUE(res) << Narrow(res.Err());

    const std::vector<IniFileParser::Line>& got = res.Val();
    // Lines left without tokens are dropped, but the others keep their place in the input, counted
    // from 0: 1, 3, 4 and 7.
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ(1u, got[0].m_lineNumber);
    EXPECT_EQ((Tokens{L"a", L"=", L"b"}), got[0].m_tokens);
    EXPECT_EQ(3u, got[1].m_lineNumber);
    // The quotes are gone, yet the blanks and the "//" they protected remain.
    EXPECT_EQ((Tokens{L"c", L"15", L"in // comment ", L"63"}), got[1].m_tokens);
    EXPECT_EQ(4u, got[2].m_lineNumber);
    EXPECT_EQ((Tokens{L"d", L"100", L" inside /*", L"start"}), got[2].m_tokens);
    EXPECT_EQ(7u, got[3].m_lineNumber);
    // An empty pair of quotes yields an empty token rather than none.
    EXPECT_EQ((Tokens{L"zoo-o-o-m", L"", L"a", L"0"}), got[3].m_tokens);
}

TEST(IniFileParserTest, FaultsOfTheTextAreFailedResults)
{
    struct Case { std::wstring line; std::wstring error; };
    // Each message repeats the whole input line. In the last case the quote opens in the middle of
    // a token, so the token becomes 16" 17 and cannot be unquoted.
    const Case cases[] = {
        {L"*/", L"Cut comment error 'Can't close global comment' for line 0 '*/'"},
        {L"15 " + Q + L" 17", L"Unquote error for line 0 '15 " + Q + L" 17'"},
        {L"15 " + Q + L"16 17", L"Unquote error for line 0 '15 " + Q + L"16 17'"},
        {L"15 16" + Q + L" 17", L"Unquote error for line 0 '15 16" + Q + L" 17'"},
    };
    for (const Case& c : cases)
    {
        const IniFileParser::Res res = Parse({c.line});
        ASSERT_FALSE(res) << Narrow(c.line);
        EXPECT_EQ(c.error, res.Err());
    }
    // The first fault stops the parse; its line number counts from 0.
    const IniFileParser::Res res = Parse({L"ok", L"fine", L"x */"});
    // The two good lines before the fault are not returned; the result as a whole has failed.
    ASSERT_FALSE(res);
    EXPECT_EQ(L"Cut comment error 'Can't close global comment' for line 2 'x */'", res.Err());
}

TEST(IniFileParserTest, EmptyInputAndQuotesKeptWithoutUnquoting)
{
    const IniFileParser::Res empty = Parse({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty.Val().empty());

    IniFileParser::Config config;
    // The line that fails with unquoting on now passes, and the stray quote stays in its token,
    // together with the blank it protects.
    config.m_unquote = false;
    const IniFileParser::Res res = IniFileParser::Parse(config, {L"15 16" + Q + L" 17"});
    ASSERT_TRUE(res);
    EXPECT_EQ((Tokens{L"15", L"16" + Q + L" 17"}), res.Val()[0].m_tokens);
}

TEST(IniFileParserTest, LinesCompareByPositionThenTokens)
{
    // The line number decides first: 1 is below 2 although "x" sorts after "a". With equal numbers
    // the tokens are compared in order, and a list that is the start of a longer one comes first.
    const IniFileParser::Line a{1, {L"x"}};
    EXPECT_EQ(Utils::CompareToInt(a, IniFileParser::Line{1, {L"x"}}), 0);
    EXPECT_EQ(Utils::CompareToInt(a, IniFileParser::Line{2, {L"a"}}), -1);
    EXPECT_EQ(Utils::CompareToInt(a, IniFileParser::Line{1, {L"x", L""}}), -1);
    EXPECT_EQ(Utils::CompareToInt(a, IniFileParser::Line{1, {L"w"}}), 1);
}

// ---- the self-test ------------------------------------------------------------------------------

TEST(IniFileParserSelfTest, Passes)
{
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] { IniFileParser::UnitTest(); }), "<none>");
}

// Each group of parse cases fails with its own text when the parser breaks its rule.
TEST(IniFileParserSelfTest, NamesTheCheckABrokenParserFails)
{
    using Lines = std::vector<std::wstring>;
    // Each entry pairs a deliberately wrong parser with the text of the check expected to catch
    // it, which shows that the self-test can fail at all.
    const struct
    {
        const char* what;
        // Passed to UnitTest() in place of the real parser.
        IniFileParser::ParseFn parse;
        const char* failure;
    } cases[] = {
        {"refuses nothing",
         [](const IniFileParser::Config&, const Lines&) { return IniFileParser::Res(std::vector<IniFileParser::Line>()); },
         "!res"},
        {"refuses everything",
         [](const IniFileParser::Config&, const Lines&) { return IniFileParser::Res::Fail(L"broken", ESS_HERE); },
         "res"},
        {"numbers only the lines with tokens",
         [](const IniFileParser::Config& config, const Lines& lines) {
             // Runs the real parser and spoils nothing but the numbers, so the comparison of whole
             // results is the check that has to notice.
             const IniFileParser::Res res = IniFileParser::Parse(config, lines);
             // Failures go through unchanged; otherwise the checks on bad input would fail first.
             if (!res)
                 return res;
             std::vector<IniFileParser::Line> renumbered = res.Val();
             // Lines numbered 1, 3, 4 and 7 would come out as 0, 1, 2 and 3.
             for (std::size_t i = 0; i < renumbered.size(); ++i)
                 renumbered[i].m_lineNumber = i;
             return IniFileParser::Res(renumbered);
         },
         "CompareContToInt(*res, refRes) == 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([&] { IniFileParser::UnitTest(c.parse); }), c.failure) << c.what;
}
