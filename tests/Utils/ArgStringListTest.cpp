/*
 * Exercises Utils::ArgStringList from three sides: building it from argc and argv, where launcher
 * and debugger arguments are filtered out, writing it as a JSON object with the keys arg0, arg1
 * and so on, and reading such an object back. FromArgs goes through the filtering constructor,
 * while List appends its items directly and so supplies the expected values. The round trip at the
 * end joins writing and reading.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/ArgStringList.h"
#include "Utils/ByteArray.h"
#include "Utils/JsonFixUtf16.h"
#include "Utils/JsonNode.h"
#include "Utils/JsonTestHelpers.h"

using Utils::ArgStringList;

namespace
{
    ArgStringList FromArgs(std::vector<std::string> args)
    {
        // The pointers refer into args, which is a copy owned by this call and so stays alive
        // while the list is built. No null pointer closes the array, so the count is what marks
        // its end.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return ArgStringList(static_cast<int>(argv.size()), argv.data());
    }

    ArgStringList List(std::initializer_list<const char*> items)
    {
        ArgStringList list;
        for (const char* item : items) list.push_back(item);
        return list;
    }
}

TEST(ArgStringListTest, LauncherAndDebuggerArgumentsAreDropped)
{
    EXPECT_EQ(FromArgs({"prog", "-psn_0_123456", "x", "-QMLJSDEBUGGER=port:3768,block"}), List({"prog", "x"}));
    EXPECT_TRUE(FromArgs({}).empty());
    EXPECT_EQ(FromArgs({"only"}), List({"only"}));
}

TEST(ArgStringListTest, FilterMatchesThePrefixesInAnyCase)
{
    struct Case { const char* arg; bool dropped; };
    const Case cases[] = {
        {"-psn_", true}, {"-PSN_1_2", true}, {"-Psn_x", true}, {"-qmljsdebugger", true},
        {"-QmlJsDebugger=port:1", true}, {"-psn", false}, {"psn_1", false}, {"x-psn_1", false},
        {"--psn_1", false}, {"-qmljsdebugge", false}, {"", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ArgStringList::FilterSpecialArg(c.arg), c.dropped) << c.arg;
    }
}

TEST(ArgStringListTest, SerialisedFormIsACompactObjectInIndexOrder)
{
    EXPECT_EQ(List({"a", "b"}).ToUtf8Json(), "{\"arg0\":\"a\",\"arg1\":\"b\"}");
    EXPECT_EQ(ArgStringList().ToUtf8Json(), "{}");

    ArgStringList many;
    for (int i = 0; i < 12; ++i) many.push_back(std::to_string(i));
    const std::string text = many.ToUtf8Json();
    // With twelve items the indices reach two digits. Sorting the keys as text would put arg10
    // before arg9, so this shows that the order is by number.
    EXPECT_LT(text.find("\"arg9\""), text.find("\"arg10\""));
    EXPECT_EQ(text.find('\n'), std::string::npos);

    EXPECT_EQ(List({"say \"hi\""}).ToUtf8Json(), "{\"arg0\":\"say \\\"hi\\\"\"}");
}

TEST(ArgStringListTest, ParsingStopsAtTheFirstMissingIndex)
{
    // arg2 is absent, so reading ends after two items although arg3 is there.
    EXPECT_EQ(ArgStringList::FromUtf8Json("{\"arg0\": \"a\", \"arg1\": \"b\", \"arg3\": \"d\"}"), List({"a", "b"}));
    EXPECT_TRUE(ArgStringList::FromUtf8Json("{\"arg1\": \"b\"}").empty());
    EXPECT_TRUE(ArgStringList::FromUtf8Json("").empty());
    // The unrelated key x is passed over, and plain numbers and booleans are taken as their text.
    EXPECT_EQ(ArgStringList::FromUtf8Json("{\"x\": 1, \"arg0\": 5, \"arg1\": true, \"arg2\": 0.5}"),
              List({"5", "true", "0.5"}));
}

TEST(ArgStringListTest, ParsingFailuresLeaveTheConstructor)
{
    const std::wstring malformed =
        JsonTest::ErrorText<Utils::JsonNode::Error>([] { ArgStringList::FromUtf8Json("{\"arg0\": "); });
    // rfind with position 0 can match at the very start alone, so this is a prefix test that
    // leaves the parser's own details open.
    EXPECT_EQ(malformed.rfind(L"JSON format is incorrect: ", 0), 0u);

    const std::wstring notText =
        JsonTest::ErrorText<Utils::JsonNode::Error>([] { ArgStringList::FromUtf8Json("{\"arg0\": [1]}"); });
    EXPECT_EQ(notText.rfind(L"Could not convert value of node 'arg0'", 0), 0u);
}

TEST(ArgStringListTest, RoundTrip)
{
    // As after start-up: characters the writer escapes as surrogate pairs are joined again.
    Utils::InitJsonFixUtf16();
    const ArgStringList lists[] = {
        List({}),
        List({"prog", "--flag=1", "path with spaces"}),
        List({"", "quote\"back\\slash", "tab\tnew\nline", "/slash"}),
        List({"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xF0\x9F\x98\x80"}),
    };
    for (const ArgStringList& list : lists)
    {
        EXPECT_EQ(ArgStringList::FromUtf8Json(list.ToUtf8Json()), list);
        // Covers the other way back, from the JSON node instead of its text.
        EXPECT_EQ(ArgStringList(list.Serialize()), list);
    }
}

TEST(ArgStringListTest, ToLocaleConvertsEveryElement)
{
    const std::vector<std::wstring> expected = {L"a", L"\u041f", L""};
    EXPECT_EQ(List({"a", "\xD0\x9F", ""}).ToLocale(), expected);
}
