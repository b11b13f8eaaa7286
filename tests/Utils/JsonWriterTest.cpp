/*
 * Checks the exact text that JSON values and objects are written as under the write options, and
 * that the text reads back to equal data. Cases build a JsonObject or JsonValue in memory and
 * compare whole strings, so a changed blank, line break or letter case in an escape fails them.
 * The nested document from Containers serves both the layout case and the round trip, which adds
 * scalars to it. The last cases cover input that is refused with a JsonError, and the UTF-8 bytes
 * made from the same text.
 */
#include <limits>
#include <string>

#include <QByteArray>
#include <gtest/gtest.h>

#include "Utils/JsonFixUtf16.h"
#include "Utils/JsonNode.h"
#include "Utils/JsonWriter.h"
#include "Utils/StringUtils.h"
#include "Utils/JsonTestHelpers.h"

using Utils::JsonObject;
using Utils::JsonValue;
using Opt = Utils::JsonWriteFormatOption;

namespace
{
    // {"n": [1, 2], "e": [], "m": [[1], {"k": null}], "o": {}}
    JsonObject Containers()
    {
        JsonObject json;
        // Add returns a reference to the stored value, so the pushes through n fill the array
        // inside json. Both n and m are last used before the next Add to json, so nothing here
        // relies on a reference staying valid across a further Add.
        JsonValue& n = json.Add(L"n", JsonValue::MakeArray());
        n.Push(1);
        n.Push(2);
        json.Add(L"e", JsonValue::MakeArray());
        JsonValue& m = json.Add(L"m", JsonValue::MakeArray());
        // Push returns the new inner element, not m, so the chained Push(1) lands in the inner
        // array and m becomes [[1]].
        m.Push(JsonValue::MakeArray()).Push(1);
        m.Push(JsonValue::MakeObject()).Add(L"k", JsonValue());
        json.Add(L"o", JsonValue::MakeObject());
        return json;
    }

    // Writes a value with no object around it. Bools, numbers and strings convert implicitly to
    // JsonValue, and the argument's type picks the form: 1 is written as an integer, 2.0 as a real
    // with a decimal point.
    std::wstring WriteOne(const JsonValue& value, Opt option = Opt::None)
    {
        return Utils::WriteJson(value, option);
    }
}

TEST(JsonWriterTest, EmptyObject)
{
    const JsonObject json;
    EXPECT_EQ(json.ToString(Opt::None), L"{}");
    // The line feed after the opening brace comes even when there are no members.
    EXPECT_EQ(json.ToString(Opt::PrettyPrint), L"{\n}");
    EXPECT_EQ(json.ToString(Opt::SingleLineArrays), L"{\n}");
}

TEST(JsonWriterTest, MembersKeepTheOrderOfAdding)
{
    JsonObject json;
    json.Add(L"b", L"2");
    json.Add(L"a", L"1");
    json.Add(L"b", L"3");  // written twice
    // Add appends and never replaces, so both "b" members are written, each at its own place.
    EXPECT_EQ(json.ToString(Opt::None), L"{\"b\":\"2\",\"a\":\"1\",\"b\":\"3\"}");
    EXPECT_EQ(json.ToString(Opt::SingleLineArrays),
              L"{\n    \"b\" : \"2\",\n    \"a\" : \"1\",\n    \"b\" : \"3\"\n}");
}

TEST(JsonWriterTest, LayoutsOfNestedContainers)
{
    const JsonObject json = Containers();
    EXPECT_EQ(json.ToString(Opt::None), L"{\"n\":[1,2],\"e\":[],\"m\":[[1],{\"k\":null}],\"o\":{}}");
    // Each level indents by four blanks: the 1 inside m's inner array is three levels deep and
    // gets twelve. An empty container still closes on a line of its own.
    EXPECT_EQ(json.ToString(Opt::PrettyPrint),
              L"{\n"
              L"    \"n\" : [\n        1,\n        2\n    ],\n"
              L"    \"e\" : [\n    ],\n"
              L"    \"m\" : [\n        [\n            1\n        ],\n        {\n            \"k\" : null\n        }\n    ],\n"
              L"    \"o\" : {\n    }\n"
              L"}");
    // Only arrays without nested containers go on one line: n and the inner [1] do, while m holds
    // an array and an object and stays spread out.
    EXPECT_EQ(json.ToString(Opt::SingleLineArrays),
              L"{\n"
              L"    \"n\" : [ 1, 2 ],\n"
              L"    \"e\" : [ ],\n"
              L"    \"m\" : [\n        [ 1 ],\n        {\n            \"k\" : null\n        }\n    ],\n"
              L"    \"o\" : {\n    }\n"
              L"}");
    // SingleLineArrays already includes the indented layout, so adding PrettyPrint changes
    // nothing.
    EXPECT_EQ(json.ToString(Opt::SingleLineArrays | Opt::PrettyPrint), json.ToString(Opt::SingleLineArrays));
}

TEST(JsonWriterTest, Scalars)
{
    EXPECT_EQ(WriteOne(true), L"true");
    EXPECT_EQ(WriteOne(false), L"false");
    EXPECT_EQ(WriteOne(JsonValue()), L"null");
    EXPECT_EQ(WriteOne(-5), L"-5");
    EXPECT_EQ(WriteOne(18446744073709551615ull), L"18446744073709551615");
    // The smallest 64-bit value is spelled as a subtraction because 9223372036854775808 alone does
    // not fit a long long.
    EXPECT_EQ(WriteOne(-9223372036854775807ll - 1), L"-9223372036854775808");
}

TEST(JsonWriterTest, RealsKeepTheirDecimalPoint)
{
    // The plain text has 17 significant digits. Trimming keeps one digit after the point, so 2.0
    // does not turn into an integer. It is more than cutting zeros: 0.10000000000000001 ends in 1
    // and still becomes 0.1, which takes rounding to fewer digits.
    struct Case { double value; const wchar_t* plain; const wchar_t* trimmed; };
    const Case cases[] = {
        {1.5, L"1.5000000000000000", L"1.5"},
        {2.0, L"2.0000000000000000", L"2.0"},
        {0.1, L"0.10000000000000001", L"0.1"},
        {-0.25, L"-0.25000000000000000", L"-0.25"},
        {1e300, L"1.0000000000000001e+300", L"1.0e+300"},
        {100.0, L"100.00000000000000", L"100.0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(WriteOne(c.value), c.plain);
        EXPECT_EQ(WriteOne(c.value, Opt::RemoveTrailingZeros), c.trimmed);
    }
}

TEST(JsonWriterTest, StringEscapes)
{
    EXPECT_EQ(WriteOne(L"q\"b\\/"), L"\"q\\\"b\\\\/\"");
    EXPECT_EQ(WriteOne(L"\b\f\n\r\t"), L"\"\\b\\f\\n\\r\\t\"");
    // Hex digits are upper case, and 0x7F is escaped along with the characters below 0x20.
    EXPECT_EQ(WriteOne(std::wstring(L"\x01\x1f\x7f", 3)), L"\"\\u0001\\u001F\\u007F\"");
    // Built by count, since a zero character in a literal would end the text before it began.
    EXPECT_EQ(WriteOne(std::wstring(1, L'\0')), L"\"\\u0000\"");
    // Control characters stay escaped with raw UTF-8, which only concerns non-ASCII text.
    EXPECT_EQ(WriteOne(L"\x01\u00e9", Opt::RawUtf8), L"\"\\u0001\u00e9\"");
}

TEST(JsonWriterTest, NonAsciiEscapingByOption)
{
    const std::wstring text = std::wstring(L"\u00e9\u20ac") + wchar_t(0x1F600);
    // A character above U+FFFF becomes two escapes: 0x1F600 - 0x10000 = 0xF600, whose upper ten
    // bits 0x3D give D83D and lower ten bits 0x200 give DE00.
    EXPECT_EQ(WriteOne(text, Opt::AlwaysEscapeNonAscii), L"\"\\u00E9\\u20AC\\uD83D\\uDE00\"");
    EXPECT_EQ(WriteOne(text, Opt::RawUtf8), L"\"" + text + L"\"");
    // 0x110000 is one past the last code point and is replaced by U+FFFD, while the lone surrogate
    // below keeps its own number.
    EXPECT_EQ(WriteOne(std::wstring(1, wchar_t(0x110000)), Opt::AlwaysEscapeNonAscii), L"\"\\uFFFD\"");
    EXPECT_EQ(WriteOne(std::wstring(1, wchar_t(0xD800)), Opt::AlwaysEscapeNonAscii), L"\"\\uD800\"");
    EXPECT_EQ(WriteOne(L"plain", Opt::AlwaysEscapeNonAscii), L"\"plain\"");
}

TEST(JsonWriterTest, WrittenTextReadsBackToTheSameValue)
{
    Utils::InitJsonFixUtf16();  // surrogate pairs written for astral characters are joined on reading
    JsonObject json = Containers();
    json.Add(L"s", std::wstring(L"a\"\\\n\x01\u00e9 ") + wchar_t(0x1F600));
    json.Add(L"i", -7);
    json.Add(L"u", 18446744073709551615ull);
    json.Add(L"r", 0.1);
    json.Add(L"b", true);
    const Utils::JsonNode expected(L"expected", json.Data());
    // RemoveTrailingZeros is not in the list, so 0.1 is written with 17 significant digits, enough
    // to identify one double.
    for (const Opt option : {Opt::None, Opt::PrettyPrint, Opt::SingleLineArrays, Opt::AlwaysEscapeNonAscii,
                             Opt::RawUtf8})
    {
        SCOPED_TRACE(static_cast<unsigned>(option));
        EXPECT_EQ(Utils::JsonNode(json.ToString(option)), expected);
    }
}

TEST(JsonWriterTest, RealsWithoutAJsonFormAreRefused)
{
    for (const double d : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()})
    {
        for (const Opt option : {Opt::None, Opt::RemoveTrailingZeros})
        {
            JsonObject json;
            // Adding the value must succeed: it stands outside the checked call, so the error has
            // to come from writing.
            json.Add(L"x", JsonValue(d));
            EXPECT_EQ(JsonTest::ErrorText<Utils::JsonError>([&] { json.ToString(option); }), L"Not a finite number.");
        }
    }
}

TEST(JsonWriterTest, ObjectFromAValueChecksItsKind)
{
    EXPECT_EQ(JsonTest::ErrorText<Utils::JsonError>([] { JsonObject json{JsonValue(5)}; }), L"Not an object.");
    EXPECT_EQ(JsonTest::ErrorText<Utils::JsonError>([] { JsonObject json{JsonValue::MakeArray()}; }),
              L"Not an object.");

    JsonValue value = JsonValue::MakeObject();
    value.Add(L"x", L"y");
    const JsonObject json(value);
    EXPECT_EQ(json.ToString(Opt::None), L"{\"x\":\"y\"}");
    EXPECT_NO_THROW(json.CheckType(value));
}

TEST(JsonWriterTest, JsonToQArrayIsTheTextInUtf8)
{
    JsonObject json;
    json.Add(L"k", std::wstring(L"\u00e9\u20ac") + wchar_t(0x1F600));
    for (const Opt option : {Opt::None, Opt::RawUtf8, Opt::PrettyPrint})
    {
        const QByteArray bytes = Utils::JsonToQArray(json, option);
        EXPECT_EQ(bytes.toStdString(), Utils::WstringToUtf8(json.ToString(option)));
    }
    // The literal bytes pin the encoding without relying on WstringToUtf8: two bytes for U+00E9,
    // three for U+20AC, four for U+1F600.
    EXPECT_EQ(Utils::JsonToQArray(json, Opt::RawUtf8).toStdString(),
              "{\"k\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}");
}
