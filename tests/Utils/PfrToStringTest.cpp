// Structure text rendering in the single-line and multi-line layouts, and the console output.

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UtilsTestHelpers.h"
#include "Utils/LexicalCast.h"
#include "Utils/PfrToString.h"

namespace PfrTest
{
    struct Pair
    {
        int a;
        int b;
        std::vector<int> tail;
    };
    BV_PFR_FIELDS(Pair, a, b, tail)

    struct Name
    {
        std::string name;
    };
    BV_PFR_FIELDS(Name, name)

    enum Colour { Red, Green = 7 };

    struct Mixed
    {
        std::wstring wide;
        double ratio;
        Colour colour;
        std::vector<Name> names;
        unsigned long long big;
    };
    BV_PFR_FIELDS(Mixed, wide, ratio, colour, names, big)
}

namespace
{
    Utils::Pfr::Options MultiLine()
    {
        Utils::Pfr::Options o;
        o.m_mode = Utils::Pfr::Options::c_multiLine;
        return o;
    }

    Utils::Pfr::Options DoubleFormat(const std::wstring& format)
    {
        Utils::Pfr::Options o;
        o.m_doubleFormat = format;
        return o;
    }
}

TEST(PfrToStringTest, SingleLineLayout)
{
    using Utils::Pfr::ToString;
    EXPECT_EQ(L"{ 1, 2, [ 3, 4 ] }", ToString(PfrTest::Pair{1, 2, {3, 4}}));
    EXPECT_EQ(L"{ 'Alex' }", ToString(PfrTest::Name{"Alex"}));
    EXPECT_EQ(L"[  ]", ToString(std::vector<int>()));
    EXPECT_EQ(L"{ 'w', 0.5, 7, [ { 'x' }, { 'y' } ], 18446744073709551615 }",
              ToString(PfrTest::Mixed{L"w", 0.5, PfrTest::Green, {{"x"}, {"y"}}, 18446744073709551615ull},
                       DoubleFormat(L":.1f")));
}

TEST(PfrToStringTest, MultiLineLayoutIndentsFourSpacesALevel)
{
    EXPECT_EQ(L"{\n"
              L"    1, \n"
              L"    2, \n"
              L"    [\n"
              L"        3, \n"
              L"        4\n"
              L"    ]\n"
              L"}\n",
              Utils::Pfr::ToString(PfrTest::Pair{1, 2, {3, 4}}, MultiLine()));
}

TEST(PfrToStringTest, DoublesUseTheFormatOrTheValidatedConversion)
{
    EXPECT_EQ(L"0.0", Utils::Pfr::details::Conv(0.01, DoubleFormat(L":.1f")));
    EXPECT_EQ(LexicalCast<std::wstring>(0.01), Utils::Pfr::details::Conv(0.01, Utils::Pfr::Options()));
}

TEST(PfrToStringTest, UnbalancedEndInTheSingleLineLayoutOnlyAppends)
{
    Utils::Pfr::Context ctx{Utils::Pfr::Options()};
    ctx.ScopeEnd(L'}', true);
    EXPECT_EQ(L" }", ctx.Text());
}

TEST(PfrToStringTest, PrintWritesOneLineToTheWideConsole)
{
    std::wostringstream captured;
    std::wstreambuf* saved = std::wcout.rdbuf(captured.rdbuf());
    Utils::Pfr::Print(PfrTest::Name{"Alex"});
    Utils::g_fmtCout.Output(std::string("narrow"));
    std::wcout.rdbuf(saved);
    EXPECT_EQ(L"{ 'Alex' }\nnarrow\n", captured.str());
}

TEST(PfrToStringDeathTest, UnbalancedEndInTheMultiLineLayoutIsFatal)
{
    Utils::Pfr::Context ctx(MultiLine());
    EXPECT_DEATH(ctx.ScopeEnd(L'}', true), UtilsTest::AssertText("m_indentLevel > 0"));
}
