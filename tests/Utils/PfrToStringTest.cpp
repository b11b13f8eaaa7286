// Structure text rendering in the single-line and multi-line layouts, and the console output.

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/ErrorText.h"
#include "UtilsTestHelpers.h"
#include "Utils/LexicalCastImpl.h"
#include "Utils/PfrToString.h"
#include "Utils/PfrToStringSelfTest.h"
#include "Utils/StringUtils.h"

namespace PfrTest
{
    // The list passed to BV_PFR_FIELDS sits beside the struct and repeats its fields in
    // declaration order; the expected texts below rely on that order, so a field added to the
    // struct has to be added there too.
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

    // The format starts with the colon, as in ":.1f", and is applied to doubles; left unset,
    // doubles go through LexicalCast instead.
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
    // The blank after the opening bracket and the one before the closing bracket are both kept
    // when there are no items, hence two blanks in a row.
    EXPECT_EQ(L"[  ]", ToString(std::vector<int>()));
    // Wide and narrow strings are quoted alike, and Green shows as its number 7. The last field is
    // the greatest 64-bit unsigned value, which would come out as -1 if it passed through a signed
    // type.
    EXPECT_EQ(L"{ 'w', 0.5, 7, [ { 'x' }, { 'y' } ], 18446744073709551615 }",
              ToString(PfrTest::Mixed{L"w", 0.5, PfrTest::Green, {{"x"}, {"y"}}, 18446744073709551615ull},
                       DoubleFormat(L":.1f")));
}

TEST(PfrToStringTest, MultiLineLayoutIndentsFourSpacesALevel)
{
    // A separator keeps its blank even though a line feed follows, so the lines end in ", " except
    // after the last item of a scope. The outermost closing bracket is followed by a line feed,
    // which the single-line layout does not add.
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
    // With one decimal 0.01 rounds to 0.0. Without a format the result is compared with
    // LexicalCast itself rather than a literal, so the two must stay in step.
    EXPECT_EQ(L"0.0", Utils::Pfr::details::Conv(0.01, DoubleFormat(L":.1f")));
    EXPECT_EQ(LexicalCast<std::wstring>(0.01), Utils::Pfr::details::Conv(0.01, Utils::Pfr::Options()));
}

TEST(PfrToStringTest, UnbalancedEndInTheSingleLineLayoutOnlyAppends)
{
    // No scope was opened, so this end has no partner. The single-line layout tolerates that and
    // simply adds a blank and the bracket; the multi-line layout does not, as the death test below
    // shows.
    Utils::Pfr::Context ctx{Utils::Pfr::Options()};
    ctx.ScopeEnd(L'}', true);
    EXPECT_EQ(L" }", ctx.Text());
}

TEST(PfrToStringTest, PrintWritesOneUtf8LineToTheConsole)
{
    std::ostringstream captured;
    // The buffer of std::cout is swapped for a local one, and the saved pointer has to be put back
    // before captured is destroyed, or std::cout would write into a dead buffer.
    std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
    Utils::Pfr::Print(PfrTest::Name{"Alex"});
    Utils::g_fmtCout.Output(std::string("narrow"));
    // U+00E9 must reach the console as the two UTF-8 bytes C3 A9, whatever form the narrow text
    // took.
    Utils::g_fmtCout.Output(std::wstring(L"\u00e9t\u00e9"));
    std::cout.rdbuf(saved);
    EXPECT_EQ("{ 'Alex' }\nnarrow\n\xc3\xa9t\xc3\xa9\n", captured.str());
}

TEST(PfrToStringDeathTest, UnbalancedEndInTheMultiLineLayoutIsFatal)
{
    // A new context has no open scope, so its indent level is 0 and the closing call breaks the
    // "greater than 0" rule at once. The call runs in the death test's child process, leaving this
    // ctx as it was.
    Utils::Pfr::Context ctx(MultiLine());
    EXPECT_DEATH(ctx.ScopeEnd(L'}', true), UtilsTest::AssertText("m_indentLevel > 0"));
}

// ---- the demonstration ------------------------------------------------------------------------

namespace
{
    // Gathers what is written through FmtOutput, ending each call with a line feed. Even an empty
    // text therefore leaves a trace, so an empty m_text proves that Output was not called.
    class Collect : public Utils::FmtOutput
    {
    public:
        void Output(const std::string& text) override { m_text += Utils::LocaleStringToUnicode(text) + L"\n"; }
        void Output(const std::wstring& text) override { m_text += text + L"\n"; }

        std::wstring m_text;
    };
}

TEST(PfrToStringTest, UsageExamplePrintsTheSampleTwice)
{
    std::ostringstream captured;
    std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
    // With 17 significant digits -3.19 reads -3.1899999999999999, while ":.1f" rounds it to -3.2
    // and 0.01 to 0.0. The multi-line text brings its own final line feed, so one more line break
    // follows it than follows the single-line text.
    Utils::Pfr::UsageExample();
    std::cout.rdbuf(saved);
    // One line with doubles in the lexical cast's text, then one value a line with ":.1f".
    EXPECT_EQ(Utils::WstringToUtf8(L"{ 'Alex', 1978, [ { 1, 2, 3, { 'x1', Absolute, 0.01 }, 0 }, "
              L"{ 0, 1, 1, { 'm0', Relative, -3.1899999999999999 }, 0 } ], 0 }\n"
              L"\n"
              L"{\n"
              L"    'Alex', \n"
              L"    1978, \n"
              L"    [\n"
              L"        {\n"
              L"            1, \n"
              L"            2, \n"
              L"            3, \n"
              L"            {\n"
              L"                'x1', \n"
              L"                Absolute, \n"
              L"                0.0\n"
              L"            }, \n"
              L"            0\n"
              L"        }, \n"
              L"        {\n"
              L"            0, \n"
              L"            1, \n"
              L"            1, \n"
              L"            {\n"
              L"                'm0', \n"
              L"                Relative, \n"
              L"                -3.2\n"
              L"            }, \n"
              L"            0\n"
              L"        }\n"
              L"    ], \n"
              L"    0\n"
              L"}\n"
              L"\n"
              L"\n"),
              captured.str());
}

TEST(PfrToStringTest, UsageExampleRefusesAModeWithoutAName)
{
    Collect out;
    // Mode 7 matches no named TagMode value, so its conversion to text throws. The type names in
    // the message are mangled ones as typeid gives them with GCC and libstdc++, so the expected
    // text depends on that toolchain.
    const std::string failure = TestSupport::ErrorOf<BadLexicalCast>([&] { Utils::Pfr::UsageExample(out, 7); });
    EXPECT_EQ(failure, "Can't cast 'N9PfrSample7TagModeE' -> 'NSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEE', "
                       "value '7': bad lexical cast: source type value could not be interpreted as target");
    // The failure comes before the first Output call, so no half-finished sample is printed.
    EXPECT_EQ(out.m_text, L"");
}
