/*
 * Checks the parser of level options, a text of name=mode pairs parted by semicolons, mostly
 * through the lookup it returns. ParseLogLevelOptions either throws or gives a description and a
 * function that takes a path and answers with a level mask, or with none when no entry fits. An
 * exact name is tried before the patterns, and these follow their sorted order, not the order of
 * the text. A mode has three forms with different meanings: a legacy digit, a mask after 0x, or a
 * number closed by "]".
 */
#include <string>
#include <vector>

#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

#include "BvLogV2/BvLogPath.h"
#include "BvLogV2/LogLevelOptions.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/LexicalCast.h"

namespace
{
    // Builds the chain from the top down, handing each new node the one before it: "R.Net.A" makes
    // R, then Net on R, then A on Net, and returns A. The result is never null, as split gives one
    // name even for an empty text, so Lookup may dereference it.
    boost::shared_ptr<const BvLogV2::Path> MakePath(const std::string& fullName)
    {
        std::vector<std::string> names;
        boost::algorithm::split(names, fullName, boost::algorithm::is_any_of("."));
        boost::shared_ptr<const BvLogV2::Path> path;
        for (const std::string& n : names)
            path = boost::make_shared<const BvLogV2::Path>(path, n);
        return path;
    }

    boost::optional<unsigned> Lookup(const BvLogV2::LevelParseResult& res, const std::string& fullName)
    {
        // The temporary path lives until the end of this expression, long enough for the call that
        // refers to it.
        return res.m_fn(*MakePath(fullName));
    }

    // The text of the exception the parser raises, "" when it raises none.
    std::wstring ParseError(const std::string& options)
    {
        try
        {
            BvLogV2::ParseLogLevelOptions(options);
        }
        catch (const ESS::Exception& e)
        {
            return e.getTextMessage();
        }
        // An option that is accepted gives "", which no case expects, so a missing exception fails
        // the comparison.
        return L"";
    }
}

TEST(LevelOptionsTest, ExactNamesWinOverPatterns)
{
    const BvLogV2::LevelParseResult res = BvLogV2::ParseLogLevelOptions("R=0x1f; R.Net*=3; R.NetThread = 8]");
    // The spaces around names and modes are gone, and the three forms of mode come out alike as
    // level names.
    EXPECT_EQ(res.m_description, "R = Warning]\nR.Net* = Info]\nR.NetThread = LogTrace]");
    EXPECT_EQ(Lookup(res, "R"), 0x1Fu);
    EXPECT_EQ(Lookup(res, "R.NetThread"), 0xFFu);
    EXPECT_EQ(Lookup(res, "R.NetFoo"), 0x7Fu);
    // The "*" may also stand for nothing at all.
    EXPECT_EQ(Lookup(res, "R.Net"), 0x7Fu);
    EXPECT_EQ(Lookup(res, "R.NetThread.Sub"), 0x7Fu);  // "*" runs over dots
    EXPECT_EQ(Lookup(res, "R.Other"), boost::none);
    EXPECT_EQ(Lookup(res, "X.R.NetA"), boost::none);   // the match covers the whole path
}

TEST(LevelOptionsTest, WildcardsMatchWholePathsInSortedOrder)
{
    const BvLogV2::LevelParseResult meta = BvLogV2::ParseLogLevelOptions("R.A=0x3; R.(x)+*=0x4");
    EXPECT_EQ(Lookup(meta, "R.A"), 0x3u);
    EXPECT_EQ(Lookup(meta, "R.(x)+y"), 0x4u);  // metacharacters match themselves
    // As a regular expression, (x)+ would take this path.
    EXPECT_EQ(Lookup(meta, "R.xxy"), boost::none);

    // "R.*b" sorts before "R.a*" and wins for a path both match.
    const BvLogV2::LevelParseResult two = BvLogV2::ParseLogLevelOptions("R.a*=0x20; R.*b=0x10");
    // In ASCII '*' is 42 and 'a' is 97. That R.a* is written first in the option doesn't count.
    EXPECT_EQ(Lookup(two, "R.ab"), 0x10u);
    EXPECT_EQ(Lookup(two, "R.ax"), 0x20u);

    // "*" sorts before every name made of letters: it takes every path without an exact entry.
    const BvLogV2::LevelParseResult all = BvLogV2::ParseLogLevelOptions("*=2; R.A=0x3; R.a*=0x20");
    EXPECT_EQ(Lookup(all, "Q"), 0x1Fu);
    // R.a* fits as well, but the search ends at "*", which comes before it.
    EXPECT_EQ(Lookup(all, "R.ab"), 0x1Fu);
    EXPECT_EQ(Lookup(all, "R.A"), 0x3u);
}

TEST(LevelOptionsTest, ModesAndLegacyLevels)
{
    // The form decides: "1" is a legacy level and gives 0x3, "0x1" is the mask itself. A number n
    // with "]" sets the lowest n bits, so "8]" gives 0xFF. "32]" is an edge of its own, as
    // shifting a 32-bit value by 32 is undefined.
    const std::pair<const char*, unsigned> cases[] = {
        {"0", 0x0}, {"1", 0x3}, {"2", 0x1F}, {"3", 0x7F}, {"4", 0xFFFF},
        {"0]", 0x0}, {"8]", 0xFF}, {"32]", 0xFFFFFFFF}, {"0x1", 0x1}, {"0xAbCdEf12", 0xABCDEF12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lookup(BvLogV2::ParseLogLevelOptions(std::string("N=") + c.first), "N"), c.second) << c.first;
}

TEST(LevelOptionsTest, EmptyOptionAnswersNothing)
{
    // Both parts are blank once trimmed and are passed over, not refused for lacking a "=".
    const BvLogV2::LevelParseResult res = BvLogV2::ParseLogLevelOptions(" ; ");
    EXPECT_EQ(res.m_description, "");
    EXPECT_EQ(Lookup(res, "R"), boost::none);
}

TEST(LevelOptionsTest, BadModesAreRefused)
{
    // After 0x one to eight hex digits are needed, so none and nine both fail, and a number before
    // "]" must lie between 0 and 32. The last case shows that names are trimmed before they are
    // compared: "A " repeats "A".
    const std::pair<const char*, const wchar_t*> cases[] = {
        {"N=0x", L"Unable to parse mode '0x' for node 'N'"},
        {"N=0x123456789", L"Unable to parse mode '0x123456789' for node 'N'"},
        {"N=0x1g", L"Unable to parse mode '0x1g' for node 'N'"},
        {"N=33]", L"Unable to parse mode '33]' for node 'N'"},
        {"N=-1]", L"Unable to parse mode '-1]' for node 'N'"},
        {"N=", L"Unable to parse mode '' for node 'N'"},
        {"N=5", L"Can't map legacy level 5"},
        {"A=1;B", L"Can't find '=' in B"},
        {"A=1; A =2", L"Duplicate key 'A'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseError(c.first), c.second) << c.first;

    // Number conversions fail with the conversion error.
    for (const char* text : {"N=]", "N=x]", "N=0X1F", "N=abc"})
        EXPECT_THROW(BvLogV2::ParseLogLevelOptions(text), BadLexicalCast) << text;
}

TEST(LevelOptionsTest, PathologicalWildcardsMatchQuicklyAndNeverThrow)
{
    // A matcher that tries every way to share the text among the stars would take practically
    // forever on these. No time is measured, so it would show as a test that doesn't end.
    const std::string stars(300, '*');
    struct Case { std::string node; std::string path; bool match; };
    // The fixed parts must fit without overlapping: "a*a" needs two letters and "R.*.N" two dots,
    // even where "*" is empty. The last part has to end the path, so one more "d" spoils the
    // match.
    const Case cases[] = {
        {stars + "z", "R." + std::string(300, 'a') + "z", true},
        {"****z", "R.Net" + std::string(200, 'x'), false},
        {"*a*a*a*b", std::string(300, 'a'), false},
        {"*a*a*a*b", std::string(300, 'a') + "b", true},
        {"R*a*b*c", "R.xaybzc", true},
        {"R*a*b*c", "R.xaybzcd", false},
        {"R.*.N", "R.a.N", true},
        {"R.*.N", "R.N", false},
        {"a*a", "a", false},
    };
    for (const Case& c : cases)
    {
        const BvLogV2::LevelParseResult res = BvLogV2::ParseLogLevelOptions(c.node + "=1");
        // Stays none if the lookup throws, so the comparison below still has a value to work with.
        boost::optional<unsigned> found;
        EXPECT_NO_THROW(found = Lookup(res, c.path)) << c.node << " " << c.path;
        EXPECT_EQ(c.match, found.has_value()) << c.node << " " << c.path;
    }
}

TEST(LevelOptionsTest, NumbersAreCheckedBeforeTheyAreConverted)
{
    // Numbers this large fail as conversions, while "33]" and "-1]" in the test of bad modes
    // convert and are then refused as modes. A plus sign is refused too, although many number
    // conversions accept one.
    for (const char* text : {"R=!56783", "R=56783]", "R=99999", "R=-99999]", "R=+1", "R=1.5]"})
        EXPECT_THROW(BvLogV2::ParseLogLevelOptions(text), BadLexicalCast) << text;
    // Leading zeros don't make the number octal: 0032 is 32 and sets every bit, where octal 32
    // would be 26 and give 0x3FFFFFF.
    EXPECT_EQ(Lookup(BvLogV2::ParseLogLevelOptions("N=0032]"), "N"), 0xFFFFFFFFu);
}

