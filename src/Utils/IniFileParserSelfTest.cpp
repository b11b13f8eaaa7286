// The self-test of the line parser: the splitter, lines it must refuse, and a text it must accept.

#include "Utils/ComparableT.h"
#include "Utils/IniFileParser.h"

namespace
{
    using Utils::CompareContToInt;
    using Utils::IniFileParser;
    using Words = std::vector<std::wstring>;

    struct SplitCase
    {
        const wchar_t* input;
        Words expected;
    };

    // Every field is spelled out, so a change to the defaults of Config leaves these cases as they
    // are.
    IniFileParser::Config TestConfig()
    {
        IniFileParser::Config config;
        config.m_lineComment = L"//";
        config.m_blockCommentBegin = L"/*";
        config.m_blockCommentEnd = L"*/";
        config.m_quote = L'"';
        config.m_unquote = true;
        return config;
    }

    // The first line closes a block comment that was never opened. The next two leave a token that
    // starts with a quote and does not end with one. The last gives the token 16" 17, with a quote
    // in its middle.
    void TestRefused(const IniFileParser::ParseFn& parse)
    {
        for (const wchar_t* line : {L"*/", L"15 \" 17", L"15 \"16 17", L"15 16\" 17"})
        {
            const IniFileParser::Res res = parse(TestConfig(), {line});
            ESS_TUT_CHECK(!res);
        }
    }

    void TestAccepted(const IniFileParser::ParseFn& parse)
    {
        const std::vector<std::wstring> lines = {
            L"// header ",
            L"a = b",
            L"",
            L"c 15 \"in // comment \"  63 // comment ",
            L"d     100 \" inside /*\" start /* boom ",
            L"booroom\"  // commented ",
            L"doom*/  ",
            L"zoo-o-o-m \"\" a \"0\"  ",
        };
        const std::vector<IniFileParser::Line> refRes = {
            {1, {L"a", L"=", L"b"}},
            {3, {L"c", L"15", L"in // comment ", L"63"}},
            {4, {L"d", L"100", L" inside /*", L"start"}},
            {7, {L"zoo-o-o-m", L"", L"a", L"0"}},
        };
        const IniFileParser::Res res = parse(TestConfig(), lines);
        ESS_TUT_CHECK(res);
        ESS_TUT_CHECK_TEXT(CompareContToInt(res.Val(), refRes) == 0, "CompareContToInt(*res, refRes) == 0");
    }
}

void Utils::IniFileParser::UnitTest()
{
    UnitTest(&Parse);
}

// The split cases run on DoSplit itself, whatever parse is given; a broken parse can fail only the
// two calls at the end.
void Utils::IniFileParser::UnitTest(const ParseFn& parse)
{
    const SplitCase splitCases[] = {
        {L"  1   2  ", {L"1", L"2"}},
        {L"1 22 333", {L"1", L"22", L"333"}},
        {L"   ", {}},
        {L"", {}},
        {L"1 22 ", {L"1", L"22"}},
        {L"\"1 22\"  3 \"4 ", {L"\"1 22\"", L"3", L"\"4 "}},
    };
    for (const SplitCase& c : splitCases)
    {
        const Words res = DoSplit(c.input);
        const Words& refRes = c.expected;
        ESS_TUT_CHECK(CompareContToInt(res, refRes) == 0);
    }
    TestRefused(parse);
    TestAccepted(parse);
}
