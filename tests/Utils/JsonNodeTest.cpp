/*
 * Pins down the behaviour of the JSON tree: parsing, node names and paths, conversions, text
 * output, equality and error messages. Text goes through the reader into a tree of named JsonNode
 * objects, and lookups by index, key or dotted path return nodes of that same tree. Many checks
 * compare whole messages or layouts, so a change of wording or spacing fails here. The last tests
 * cover the underlying JsonValue, where a wrong request ends the process and does not throw.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/AllocatedBytes.h"
#include "Utils/JsonNode.h"
#include "Utils/JsonReader.h"
#include "Utils/JsonValue.h"
#include "Utils/JsonTestHelpers.h"

using Utils::JsonNode;

namespace
{
    std::wstring NodeError(const std::wstring& text)
    {
        // The node is built only for the exception its constructor throws; the tree itself is
        // dropped.
        return JsonTest::ErrorText<JsonNode::Error>([&] { JsonNode node(text); });
    }

    const wchar_t* const c_notObjectOrArray =
        L"JSON data is incorrect: root element is not an object and is not an array.";
}

TEST(JsonNodeTest, RootArrayElementsAreNamedAfterTheRoot)
{
    const JsonNode root(L"[1, 2]");
    EXPECT_EQ(root.Name(), L"_ROOT_");
    ASSERT_EQ(root.SubNodesCount(), 2u);
    EXPECT_EQ(root[0].Name(), L"_ROOT_[0]");
    EXPECT_EQ(root[1].Name(), L"_ROOT_[1]");

    const auto second = root.FindNode(L"_ROOT_[1]");
    ASSERT_TRUE(second);
    // Comparing addresses shows that a path lookup returns the stored node and not a copy.
    EXPECT_EQ(second.get(), &root[1]);
    EXPECT_EQ(root[1].AsInt(), 2);

    EXPECT_EQ(JsonTest::ErrorText<JsonNode::Error>([&] { root[2]; }),
              L"Bad index 2 for node \"_ROOT_\", size: 2");
}

TEST(JsonNodeTest, NestedArrayElementsCarryTheWholeChainOfIndexes)
{
    const JsonNode root(L"{\"list\": [1, [2, 3]]}");
    EXPECT_EQ(root[L"list"][1][0].Name(), L"list[1][0]");
    // Each step of a path is the child's complete name, and an element's name already contains its
    // array's name. The way to the 3 is therefore list, then list[1], then list[1][1], joined by
    // dots.
    const auto node = root.FindNode(L"list.list[1].list[1][1]");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->AsInt(), 3);
    EXPECT_EQ(root.ListNodes(), (std::set<std::wstring>{L"list", L"list.list[0]", L"list.list[1]",
                                                         L"list.list[1].list[1][0]", L"list.list[1].list[1][1]"}));
}

namespace
{
    // The heap bytes a tree read from the text holds while it lives.
    std::size_t TreeBytes(const std::wstring& text)
    {
        // Read after the caller has built the text, so the text is not counted. The second reading
        // is taken while the root is alive and leaves out what parsing has already released.
        const std::size_t before = TestSupport::AllocatedBytes();
        const JsonNode root(text);
        const std::size_t held = TestSupport::AllocatedBytes() - before;
        EXPECT_EQ(root.SubNodesCount(), 1u);
        return held;
    }
}

// 255 arrays nested in 64 KB: the elements' names share their arrays' names, so the tree takes no
// more room than the same elements one level deep (repeated full names took 488 MB here).
TEST(JsonNodeTest, DeeplyNestedArraysTakeRoomLinearInTheText)
{
    // One level below the depth limit of 256. The text has 2 * 255 brackets and 59999 characters
    // of elements, 60509 in all, which stays under 64 KB.
    constexpr std::size_t c_levels = 255;
    constexpr std::size_t c_elements = 30000;
    std::wstring elements = L"0";
    for (std::size_t i = 1; i < c_elements; ++i) elements += L",0";
    const std::wstring deep = std::wstring(c_levels, L'[') + elements + std::wstring(c_levels, L']');
    const std::wstring shallow = L"[[" + elements + L"]]";
    ASSERT_LE(deep.size(), 64u * 1024u);

    const std::size_t deepBytes = TreeBytes(deep);
    const std::size_t shallowBytes = TreeBytes(shallow);
    // The quarter on top leaves room for the 253 additional arrays of the deep text. Names stored
    // in full for each element would go far beyond it.
    EXPECT_LT(deepBytes, shallowBytes + shallowBytes / 4) << deepBytes << " vs " << shallowBytes;

    // The names and lookups stay as they were.
    const JsonNode root(deep);
    const JsonNode* node = &root;
    std::wstring name = L"_ROOT_";
    // Takes 254 steps, from the outermost array to the innermost one, which holds the 30000
    // elements. The name grows by one [0] per step.
    for (std::size_t level = 0; level < c_levels - 1; ++level)
    {
        node = &(*node)[0];
        name += L"[0]";
    }
    const JsonNode& last = (*node)[c_elements - 1];
    EXPECT_EQ(last.Name(), name + L"[" + std::to_wstring(c_elements - 1) + L"]");
    EXPECT_EQ(node->FindNode(last.Name()).get(), &last);
    // These names must not be found: an index one past the end, the last index with a leading
    // zero, and the right index without the chain of [0] in front. A lookup that only parsed the
    // number would accept the last two.
    EXPECT_FALSE(node->NodeExists(name + L"[" + std::to_wstring(c_elements) + L"]"));
    EXPECT_FALSE(node->NodeExists(name + L"[0" + std::to_wstring(c_elements - 1) + L"]"));
    EXPECT_FALSE(node->NodeExists(L"_ROOT_[" + std::to_wstring(c_elements - 1) + L"]"));
}

TEST(JsonNodeTest, ScalarRootsAreValidJsonButNotATree)
{
    for (const std::wstring text : {L"5", L"\"x\"", L"true", L"null"})
    {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        // Validity and tree building differ on purpose here: a bare scalar is valid JSON, but a
        // tree needs an object or array as its root.
        EXPECT_TRUE(JsonNode::IsValidJson(text));
        EXPECT_EQ(NodeError(text), c_notObjectOrArray);
    }
}

TEST(JsonNodeTest, OnlyTheFirstValueIsRead)
{
    const JsonNode root(L"{} trailing");
    EXPECT_TRUE(root.IsObject());
    EXPECT_TRUE(root.IsEmpty());
    // Reading stops after the first complete value, so the unclosed bracket behind it is never
    // noticed.
    EXPECT_TRUE(JsonNode::IsValidJson(L"[1] ["));
    EXPECT_EQ(JsonNode(L"[1] [").SubNodesCount(), 1u);
}

TEST(JsonNodeTest, CommentsBetweenTokensAreSkipped)
{
    const JsonNode plain(L"{\"a\": 1, \"b\": \"//x\"}");
    // Covers a comment before the root, one inside a line and one ended by a line break. Comment
    // marks inside a string literal are ordinary text, so the value of b keeps its slashes.
    const JsonNode commented(L"// a \"quoted\" note\n{\"a\": /* \"c\" */ 1,\r\n \"b\": \"//x\" // end\n}");
    EXPECT_EQ(commented, plain);
    EXPECT_EQ(commented[L"b"].AsString(), L"//x");
    EXPECT_EQ(JsonNode(L"/* \u00e9 */ [1]").SubNodesCount(), 1u);
}

TEST(JsonNodeTest, SyntaxErrorsNameTheReasonLineAndColumn)
{
    struct Case { const wchar_t* text; const wchar_t* position; };
    // Columns count from 1 and point at the offending token. In the second text the 1 is the sixth
    // character. In the third the tab moves from column 1 to 5, so the same 1 lands on 9. A \r\n
    // pair counts as one line break.
    const Case cases[] = {
        {L"", L"; Line = 1; Column = 1"},
        {L"{\"a\" 1}", L"; Line = 1; Column = 6"},
        {L"{\n\t\"a\" 1}", L"; Line = 2; Column = 9"},            // a tab moves to the next stop of 4
        {L"{\r\n\"a\": 1,\r\n\"b\": x}", L"; Line = 3; Column = 6"},
        {L"[\"\u00e9\u00e9\", 1 2]", L"; Line = 1; Column = 10"},  // string literals keep their length
        {L"[\"abc", L"; Line = 1; Column = "},
        {L"[1, \u00e9]", L"; Line = 1; Column = 5"},
        {L"[1] /* open", L""},  // trailing text is never read
    };
    for (const Case& c : cases)
    {
        const std::wstring text(c.text);
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        // An empty position marks a text that must be accepted.
        if (*c.position == 0)
        {
            EXPECT_TRUE(JsonNode::IsValidJson(text));
            continue;
        }
        EXPECT_FALSE(JsonNode::IsValidJson(text));
        const std::wstring error = NodeError(text);
        // Finding the prefix at position 0 makes this a test for how the message starts.
        EXPECT_EQ(error.rfind(L"JSON format is incorrect: ", 0), 0u) << std::string(error.begin(), error.end());
        EXPECT_NE(error.find(c.position), std::wstring::npos) << std::string(error.begin(), error.end());
    }
}

TEST(JsonNodeTest, ReasonComesFromTheParserWithoutItsOwnPrefix)
{
    const std::wstring error = NodeError(L"{\"a\" 1}");
    // The message keeps the parser's explanation but drops its exception tag and its "last read"
    // part.
    EXPECT_EQ(error.find(L"[json.exception"), std::wstring::npos);
    EXPECT_EQ(error.find(L"last read"), std::wstring::npos);
    EXPECT_NE(error.find(L"syntax error while parsing object separator"), std::wstring::npos);
}

TEST(JsonNodeTest, NestingIsBoundedAndRefusedAsAFormatError)
{
    const std::size_t limit = Utils::c_jsonMaxDepth;
    const std::wstring ok = std::wstring(limit, L'[') + std::wstring(limit, L']');
    EXPECT_TRUE(JsonNode::IsValidJson(ok));
    EXPECT_NO_THROW(JsonNode{ok});

    // The object is the first level, so the last of the 256 opening brackets would be level 257.
    // Six characters stand before the brackets, which puts that one in column 262.
    const std::wstring deep = L"{\"a\": " + std::wstring(limit, L'[') + std::wstring(limit, L']') + L"}";
    EXPECT_EQ(NodeError(deep), L"JSON format is incorrect: nesting deeper than 256 levels; Line = 1; Column = 262");

    // The text is never closed either, but the depth limit is met at the 257th bracket, long
    // before the end.
    const std::wstring huge(1000000, L'[');
    EXPECT_FALSE(JsonNode::IsValidJson(huge));
    EXPECT_NE(NodeError(huge).find(L"nesting deeper than 256 levels"), std::wstring::npos);

    // An earlier syntax error is reported before the depth.
    const std::wstring early = L"[x" + std::wstring(1000, L'[');
    EXPECT_NE(NodeError(early).find(L"Column = 2"), std::wstring::npos);
}

TEST(JsonNodeTest, PathsAddressMembersByKey)
{
    const JsonNode nested(L"{\"a\": {\"b\": 1}}");
    const auto b = nested.FindNode(L"a.b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Name(), L"b");
    EXPECT_TRUE(nested.NodeExists(L"a"));
    // A path starts at the members of the node it is asked on; deeper nodes are not searched. Keys
    // are compared with regard to case.
    EXPECT_FALSE(nested.NodeExists(L"b"));
    EXPECT_FALSE(nested.NodeExists(L"a.c"));
    EXPECT_FALSE(nested.NodeExists(L"A.b"));

    const JsonNode dotted(L"{\"a.b\": 1}");
    // A dot always separates steps, so a key that contains one cannot be reached by path.
    EXPECT_FALSE(dotted.FindNode(L"a.b"));

    EXPECT_FALSE(nested.FindNode(L""));
    const JsonNode emptyKey(L"{\"x\": 0, \"\": 5}");
    // The empty path is looked up as an empty key: it finds this member, and finds nothing in the
    // tree before, which has no such key.
    const auto empty = emptyKey.FindNode(L"");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->AsInt(), 5);
}

TEST(JsonNodeTest, IndexAndNameLookupErrors)
{
    const JsonNode root(L"{\"a\": 1}");
    // The message quotes the parent as one-line text, so it depends on the layout tested under
    // NodeToStringLayout.
    EXPECT_EQ(JsonTest::ErrorText<JsonNode::Error>([&] { root[L"x"]; }),
              L"Node \"x\" does not exist.\nParent node: { \"a\": 1 }");
    EXPECT_EQ(JsonTest::ErrorText<JsonNode::Error>([&] { root[L"a"][0]; }), L"Node \"a\" is not array.");
    // Asking a number for a key reports a missing member, while asking it for an index reports
    // that it is not an array.
    EXPECT_EQ(JsonTest::ErrorText<JsonNode::Error>([&] { root[L"a"][L"b"]; }),
              L"Node \"b\" does not exist.\nParent node: 1");
    EXPECT_EQ(JsonTest::ErrorText<JsonNode::Error>([&] { root[0]; }), L"Node \"_ROOT_\" is not array.");
}

TEST(JsonNodeTest, SubNodesOfObjectsAndArraysInOrder)
{
    const JsonNode object(L"{\"b\": 1, \"a\": [true, 2]}");
    ASSERT_EQ(object.SubNodesCount(), 2u);
    // Members keep the order of the text, so b comes before a.
    EXPECT_EQ(object.SubNode(0).Name(), L"b");
    EXPECT_EQ(object.SubNode(1).Name(), L"a");
    EXPECT_EQ(object.SubNode(1).SubNode(1).AsInt(), 2);
}

TEST(JsonNodeTest, KindsOfValues)
{
    const JsonNode root(L"{\"o\": {}, \"a\": [], \"s\": \"\", \"b\": false, \"i\": -3, \"u\": 18446744073709551615,"
                        L" \"r\": 1e2, \"n\": null}");
    struct Case { const wchar_t* name; bool object, array, string, boolean, integer, real, null; };
    // Each row has exactly one true. The largest unsigned 64-bit number is still an integer, and
    // 1e2 is real because of its exponent, although its value is whole.
    const Case cases[] = {
        {L"o", true, false, false, false, false, false, false},
        {L"a", false, true, false, false, false, false, false},
        {L"s", false, false, true, false, false, false, false},
        {L"b", false, false, false, true, false, false, false},
        {L"i", false, false, false, false, true, false, false},
        {L"u", false, false, false, false, true, false, false},
        {L"r", false, false, false, false, false, true, false},
        {L"n", false, false, false, false, false, false, true},
    };
    for (const Case& c : cases)
    {
        const JsonNode& node = root[c.name];
        const std::wstring name = node.Name();
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        EXPECT_EQ(node.IsObject(), c.object);
        EXPECT_EQ(node.IsArray(), c.array);
        EXPECT_EQ(node.IsString(), c.string);
        EXPECT_EQ(node.IsBoolean(), c.boolean);
        EXPECT_EQ(node.IsInteger(), c.integer);
        EXPECT_EQ(node.IsReal(), c.real);
        EXPECT_EQ(node.IsNull(), c.null);
    }
}

TEST(JsonNodeTest, ValueConversions)
{
    const JsonNode root(L"{\"i\": 7, \"n\": -1, \"big\": 18446744073709551615, \"tenth\": 0.1, \"half\": 1.5,"
                        L" \"t\": true, \"s\": \"text\"}");
    EXPECT_EQ(root[L"i"].AsDouble(), 7.0);
    EXPECT_EQ(root[L"i"].AsString(), L"7");
    EXPECT_EQ(root[L"i"].AsUInt(), 7u);
    // Signed and unsigned reads keep the 64 bits and change only their meaning: -1 reads as 2^64 -
    // 1, and that number reads back as -1. The text form keeps the original sign.
    EXPECT_EQ(root[L"n"].AsUInt(), 18446744073709551615ull);
    EXPECT_EQ(root[L"n"].ValueToString(), L"-1");
    EXPECT_EQ(root[L"big"].AsInt(), -1);
    EXPECT_EQ(root[L"big"].ValueToString(), L"18446744073709551615");
    EXPECT_EQ(root[L"big"].AsDouble(), 18446744073709551615.0);
    // Reals are written with up to 17 significant digits, enough to restore the same double, so
    // 0.1 shows its rounding while 1.5 stays short.
    EXPECT_EQ(root[L"tenth"].ValueToString(), L"0.10000000000000001");
    EXPECT_EQ(root[L"half"].ValueToString(), L"1.5");
    EXPECT_EQ(root[L"half"].AsDouble(), 1.5);
    EXPECT_EQ(root[L"t"].AsString(), L"true");
    EXPECT_TRUE(root[L"t"].AsBool());
    EXPECT_EQ(root[L"s"].AsString(), L"text");
}

TEST(JsonNodeTest, ConversionToAnotherKindRaises)
{
    const JsonNode root(L"{\"i\": 7, \"r\": 0.5, \"s\": \"x\", \"z\": null, \"o\": {}, \"a\": [1]}");
    const auto error = [&](auto f) { return JsonTest::ErrorText<JsonNode::Error>(f); };
    const std::wstring prefix = L"Could not convert value of node '";

    // The letters match the codes the Itanium C++ ABI uses for bool, long long, unsigned long long
    // and double (b, x, y, d), so changing a getter's type would change its message.
    EXPECT_EQ(error([&] { root[L"i"].AsBool(); }), prefix + L"i' to b.\n");
    // A real is not rounded to an integer, although the opposite conversion is allowed.
    EXPECT_EQ(error([&] { root[L"r"].AsInt(); }), prefix + L"r' to x.\n");
    EXPECT_EQ(error([&] { root[L"s"].AsUInt(); }), prefix + L"s' to y.\n");
    EXPECT_EQ(error([&] { root[L"s"].AsDouble(); }), prefix + L"s' to d.\n");
    for (const wchar_t* name : {L"z", L"o", L"a"})
    {
        const std::wstring text = error([&] { root[name].AsString(); });
        // Only the start and the final line break are compared, since the library's name for the
        // string type can differ between platforms.
        EXPECT_EQ(text.rfind(prefix + name + L"' to ", 0), 0u);
        EXPECT_EQ(text.back(), L'\n');
    }
}

TEST(JsonNodeTest, NodeToStringLayout)
{
    EXPECT_EQ(JsonNode(L"{}").NodeToString(), L"{ }");
    EXPECT_EQ(JsonNode(L"[]").NodeToString(), L"[ ]");
    // The tree holds a real line break; the output escapes it again.
    EXPECT_EQ(JsonNode(L"{\"s\": \"a\\nb\"}")[L"s"].NodeToString(), L"\"a\\nb\"");
    const JsonNode root(L"{\"a\": [1, 2], \"b\": \"x\\ty\", \"c\": {\"d\": null, \"e\": 0.5}}");
    EXPECT_EQ(root.NodeToString(), L"{ \"a\": [ 1, 2 ], \"b\": \"x\\ty\", \"c\": { \"d\": null, \"e\": 0.5 } }");
    EXPECT_EQ(root.ToString(), root.NodeToString());
}

TEST(JsonNodeTest, PrettyStringUsesTheWriterLayout)
{
    const JsonNode root(L"{\"a\": [1, {\"b\": null}], \"c\": \"x\"}");
    EXPECT_EQ(root.ToPrettyString(),
              L"{\n    \"a\" : [\n        1,\n        {\n            \"b\" : null\n        }\n    ],\n"
              L"    \"c\" : \"x\"\n}");
    // A subtree is printed as if it were a root: no key in front, and the indentation starts at
    // zero.
    EXPECT_EQ(root[L"a"].ToPrettyString(), L"[\n    1,\n    {\n        \"b\" : null\n    }\n]");
}

TEST(JsonNodeTest, NodePairsOfEveryLeaf)
{
    const JsonNode root(L"{\"a\": {\"b\": 1, \"c\": \"x\"}, \"l\": [true]}");
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L".a.b", L"1"}, {L".a.c", L"x"}, {L".l.l[0]", L"true"}};
    EXPECT_EQ(root.NodePairs(L""), expected);
    EXPECT_EQ(root[L"a"].NodePairs(L"p").front().first, L"p.b");

    // A null has no string form, so one such leaf makes the whole call throw.
    EXPECT_THROW(JsonNode(L"{\"a\": {\"b\": null}}").NodePairs(L""), JsonNode::Error);
}

TEST(JsonNodeTest, ListNodesGivesSortedRelativePaths)
{
    // Inner nodes are listed as well as leaves, so a appears beside a.b.
    EXPECT_EQ(JsonNode(L"{\"a\": {\"b\": 1}}").ListNodes(), (std::set<std::wstring>{L"a", L"a.b"}));
    EXPECT_TRUE(JsonNode(L"[]").ListNodes().empty());
}

TEST(JsonNodeTest, EqualityComparesValuesOnly)
{
    // Members match by key in any order, while array elements must match by position. An integer
    // and a real never match, so 1 differs from 1.0.
    EXPECT_EQ(JsonNode(L"{\"x\": 1, \"y\": 2}"), JsonNode(L"{\"y\": 2, \"x\": 1}"));
    EXPECT_NE(JsonNode(L"{\"x\": 1, \"y\": 2}"), JsonNode(L"{\"x\": 1, \"z\": 2}"));
    EXPECT_NE(JsonNode(L"[1, 2]"), JsonNode(L"[2, 1]"));
    EXPECT_NE(JsonNode(L"[1]"), JsonNode(L"[1.0]"));

    const JsonNode root(L"{\"p\": [1, {\"k\": \"v\"}], \"q\": [1, {\"k\": \"v\"}], \"r\": [1]}");
    EXPECT_EQ(root[L"p"], root[L"q"]);
    EXPECT_NE(root[L"p"], root[L"r"]);

    // Integers held signed and unsigned differ even with the same number.
    EXPECT_NE(JsonNode(L"n", Utils::JsonValue(5)), JsonNode(L"n", Utils::JsonValue(5u)));
    // Both numbers are signed, so they are equal even though the nodes have different names.
    EXPECT_EQ(JsonNode(L"n", Utils::JsonValue(5)), JsonNode(L"m", Utils::JsonValue(5ll)));
}

TEST(JsonNodeTest, RepeatedKeyKeepsItsLastValue)
{
    const JsonNode root(L"{\"k\": 1, \"other\": 0, \"k\": [2]}");
    EXPECT_EQ(root.SubNodesCount(), 2u);
    EXPECT_EQ(root[L"k"][0].AsInt(), 2);

    // Same with enough members for the reader to index them by name.
    std::wstring many = L"{";
    // Builds m0 to m19 and then repeats m3, so the count must stay at 20 while the value of m3
    // becomes the string.
    for (int i = 0; i < 20; ++i) many += L"\"m" + std::to_wstring(i) + L"\": " + std::to_wstring(i) + L", ";
    many += L"\"m3\": \"last\"}";
    const JsonNode big(many);
    EXPECT_EQ(big.SubNodesCount(), 20u);
    EXPECT_EQ(big[L"m3"].AsString(), L"last");
}

TEST(JsonNodeTest, StringLiteralsAcceptWhatTheEscapeReaderAccepts)
{
    // Raw control characters and non-ASCII characters are kept; "\x" takes two hex digits; an
    // unknown escape vanishes with its backslash.
    const JsonNode root(L"{\"k\\u0041\": \"t\x01\tx\u00e9\", \"x\": \"\\x41\\q\\/\", \"e\": \"\\\"\\\\\\b\\f\\n\\r\\t\"}");
    // Escapes in a key are decoded before it is stored, so the member has to be asked for as kA.
    EXPECT_EQ(root[L"kA"].AsString(), L"t\x01\tx\u00e9");
    EXPECT_EQ(root[L"x"].AsString(), L"A/");
    EXPECT_EQ(root[L"e"].AsString(), L"\"\\\b\f\n\r\t");
}

TEST(JsonNodeTest, NodeBuiltFromAValueHasNoChildren)
{
    Utils::JsonValue object = Utils::JsonValue::MakeObject();
    object.Add(L"a", 1);
    const JsonNode node(L"name", object);
    EXPECT_EQ(node.Name(), L"name");
    EXPECT_TRUE(node.IsObject());
    // Child nodes are not created from a value given directly, so the node counts as empty
    // although its object has a member. Equality still sees that member, because it compares the
    // values and not the child nodes.
    EXPECT_TRUE(node.IsEmpty());
    EXPECT_EQ(node, JsonNode(L"{\"a\": 1}"));
}

TEST(JsonNodeTest, EscapeSpecialSymbolsInBothWidths)
{
    struct Case { const char* in; const char* out; };
    // Only the backslash, the double quote and \b \f \n \r \t are rewritten. Slashes and other
    // control characters pass through unchanged.
    const Case cases[] = {
        {"plain/text", "plain/text"},
        {"a\\b", "a\\\\b"},
        {"\r\n\t", "\\r\\n\\t"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"\b\f", "\\b\\f"},
        {"\\n", "\\\\n"},  // a backslash already there is doubled, not taken as an escape
        {"\x01\x7f", "\x01\x7f"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(JsonNode::EscapeSpecialSymbols(std::string(c.in)), c.out);
        // The wide form is tested with the same table, widened one character at a time, which
        // works because the texts are ASCII.
        const std::string in(c.in), out(c.out);
        EXPECT_EQ(JsonNode::EscapeSpecialSymbols(std::wstring(in.begin(), in.end())),
                  std::wstring(out.begin(), out.end()));
    }
    EXPECT_EQ(JsonNode::EscapeSpecialSymbols(std::wstring(L"\u00e9\"")), L"\u00e9\\\"");
}

using JsonValueDeathTest = ::testing::Test;

TEST_F(JsonValueDeathTest, AskingForAnotherKindBreaksTheContract)
{
    Utils::JsonValue number(5);
    // Asking a value for another kind is treated as a programming error: a check stops the
    // process, where JsonNode would throw its Error. The patterns are the failed conditions, so
    // renaming those members breaks this test.
    EXPECT_DEATH(number.GetString(), "m_kind == Kind::String");
    EXPECT_DEATH(number.Push(1), "m_kind == Kind::Array");
    EXPECT_DEATH(number.Add(L"a", 1), "m_kind == Kind::Object");
    EXPECT_DEATH(Utils::JsonValue::MakeArray().At(0), "index < m_items.size()");
}
