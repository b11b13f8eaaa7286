#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/PlatformStackTrace.h"
#include "TestSupport/ThrownText.h"
#include "Utils/IniFileParser.h"
#include "UtilsTestHelpers.h"

namespace
{
    using Utils::IniFileParser;
    using Lines = std::vector<std::wstring>;

    IniFileParser::Res Parse(const Lines& lines, bool unquote = true)
    {
        IniFileParser::Config config;
        config.m_unquote = unquote;
        return IniFileParser::Parse(config, lines);
    }

    std::wstring ErrorOf(const IniFileParser::Res& res)
    {
        return res ? L"<ok>" : res.Err();
    }
}

TEST(IniFileParserTest, SelfTestPasses)
{
    EXPECT_EQ(TestSupport::ThrownText([] { IniFileParser::UnitTest(); }), "<nothing>");
}

// Each group of the self-test fails with its own text when the parser breaks its rule.
TEST(IniFileParserTest, SelfTestNamesTheCheckABrokenParserFails)
{
    const struct
    {
        const char* what;
        IniFileParser::ParseFn parse;
        const char* failure;
    } cases[] = {
        {"refuses nothing",
         [](const IniFileParser::Config&, const Lines&) { return IniFileParser::Res(std::vector<IniFileParser::Line>()); },
         "!res"},
        {"refuses everything",
         [](const IniFileParser::Config&, const Lines&) { return IniFileParser::Res(L"broken", ESS_HERE); },
         "res"},
        {"numbers only the lines with words",
         [](const IniFileParser::Config& config, const Lines& lines) {
             IniFileParser::Res res = IniFileParser::Parse(config, lines);
             if (!res)
                 return res;
             std::vector<IniFileParser::Line> renumbered = *res;
             for (std::size_t i = 0; i < renumbered.size(); ++i)
                 renumbered[i].m_lineNumber = i;
             return IniFileParser::Res(renumbered);
         },
         "CompareContToInt(*res, refRes) == 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TestSupport::ThrownText([&] { IniFileParser::UnitTest(c.parse); }), c.failure) << c.what;
}

TEST(IniFileParserTest, ErrorsNameTheLine)
{
    EXPECT_EQ(ErrorOf(Parse({L"*/"})), L"Cut comment error 'Can't close global comment' for line 0 '*/'");
    EXPECT_EQ(ErrorOf(Parse({L"a", L"/* x", L"*/ */"})),
              L"Cut comment error 'Can't close global comment' for line 2 '*/ */'");
    for (const wchar_t* line : {L"15 \" 17", L"15 \"16 17", L"15 16\" 17", L"a \""})
        EXPECT_EQ(ErrorOf(Parse({L"ok", line})), std::wstring(L"Unquote error for line 1 '") + line + L"'");
}

TEST(IniFileParserTest, QuotesStayWithoutUnquoting)
{
    const IniFileParser::Res res = Parse({L"a \"b c\" \"\" 16\" 17"}, false);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->size(), 1u);
    EXPECT_EQ(res->at(0).m_tokens, (Lines{L"a", L"\"b c\"", L"\"\"", L"16\" 17"}));
}

TEST(IniFileParserTest, BlockCommentsNestAndSpanLines)
{
    const IniFileParser::Res res = Parse({L"a /* b /* c", L"d */ e", L"f */ g", L"", L"h"});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->size(), 3u);
    EXPECT_EQ(res->at(0).m_lineNumber, 0u);
    EXPECT_EQ(res->at(0).m_tokens, Lines{L"a"});
    EXPECT_EQ(res->at(1).m_lineNumber, 2u);
    EXPECT_EQ(res->at(1).m_tokens, (Lines{L"g"}));
    EXPECT_EQ(res->at(2).m_lineNumber, 4u);
    EXPECT_TRUE(Parse({}));
}

TEST(IniFileParserTest, LinesCompareByPositionThenWords)
{
    const IniFileParser::Line a{1, {L"x"}};
    EXPECT_EQ(Utils::CompareToInt(a, IniFileParser::Line{1, {L"x"}}), 0);
    EXPECT_EQ(Utils::CompareToInt(a, IniFileParser::Line{2, {L"a"}}), -1);
    EXPECT_EQ(Utils::CompareToInt(a, IniFileParser::Line{1, {L"x", L""}}), -1);
    EXPECT_EQ(Utils::CompareToInt(a, IniFileParser::Line{1, {L"w"}}), 1);
}

// ---- results --------------------------------------------------------------------------------

namespace
{
    using TextRes = Utils::ResultTx<std::wstring, std::wstring, true>;

    TextRes Failed() { return TextRes(L"bad thing", ESS_HERE, L"details"); }
}

TEST(ResultTest, FailedResultKeepsValueInfoLocationAndStack)
{
    const TextRes res = Failed();
    ASSERT_FALSE(res);
    EXPECT_EQ(res.Err(), L"bad thing");
    const Utils::ResultBase::IError& error = res.ErrInfo();
    EXPECT_EQ(error.Info(), L"details");
    EXPECT_NE(std::string(error.Location().function).find("Failed"), std::string::npos);
    EXPECT_FALSE(error.StackTrace().empty());
    const std::wstring text = error.ToString();
    const std::wstring typeName = Utils::Utf8ToWstring(Platform::FormatTypeidName(typeid(std::wstring).name()));
    const std::wstring head = L"UResult<" + typeName + L">: bad thing 'details' @ ";
    EXPECT_EQ(text.substr(0, head.size()), head) << Utils::WstringToUtf8(text);
    EXPECT_NE(text.find(L"\n*Stack trace*\n"), std::wstring::npos);
}

TEST(ResultTest, CopiesShareTheErrorAndSuccessHasNone)
{
    const TextRes res = Failed();
    const TextRes copy = res;
    EXPECT_EQ(&copy.ErrInfo(), &res.ErrInfo());
    const TextRes ok(std::wstring(L"value"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(ok.Val(), L"value");
    EXPECT_EQ(ok.ErrorObject(), nullptr);
}

TEST(ResultTest, ThrowOnFailRaisesTheResultsException)
{
    const TextRes res = Failed();
    try
    {
        res.ErrInfo().ThrowOnFail(ESS_HERE, L"while testing", res);
        FAIL() << "no exception";
    }
    catch (const TextRes::Exception& e)
    {
        ASSERT_TRUE(e.Value());
        EXPECT_EQ(*e.Value(), L"bad thing");
        EXPECT_EQ(e.Error(), res.ErrorObject());
        EXPECT_EQ(e.getTextMessage().substr(0, 38), L"Failed result 'while testing'\nUResult<");
        EXPECT_FALSE(e.StackTrace().empty());
    }
}

TEST(ResultDeathTest, WrongReadsAreFatal)
{
    const TextRes ok(std::wstring(L"v"));
    EXPECT_DEATH(ok.ErrInfo(), UtilsTest::AssertText("m_error"));
    EXPECT_DEATH(ok.Err(), UtilsTest::AssertText("m_pError"));
    EXPECT_DEATH(Failed().Val(), ">>>\nFailed result\nUResult<[^>]+>: bad thing 'details' @ .*IniFileParserTest");
}
