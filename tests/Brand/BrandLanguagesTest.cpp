// Language lists: the JSON layout, UTF-8 text, the first language of a code winning, and the three
// fatal checks in their order.

#include <string>

#include <gtest/gtest.h>

#include "Brand/BrandLanguages.h"
#include "TestSupport/ErrorText.h"
#include "Utils/JsonNode.h"
#include "Utils/UtilsTestHelpers.h"

using Brand::BrandLanguages;

namespace
{
    // Builds one language as a JSON object. The three texts go in as they are, without JSON
    // escaping, so raw bytes and escapes reach the parser untouched; a quote inside one of them
    // would break the object.
    std::string Language(const std::string& name, const std::string& code, const std::string& layout)
    {
        return R"({"name": ")" + name + R"(", "code": ")" + code + R"(", "layout": ")" + layout + R"("})";
    }

    // Wraps comma-joined Language() objects into a full list; an empty string gives an empty
    // array. The member "extra" is in each list, so the loads that succeed also show that an
    // unknown member is accepted.
    std::string List(const std::string& languages, const std::string& defaultCode)
    {
        return R"({"languages": [)" + languages + R"(], "default": ")" + defaultCode + R"(", "extra": 1})";
    }
}

TEST(BrandLanguagesTest, LanguagesByCodeWithTheDefault)
{
    // The default is the second language listed, so taking the first one instead would fail the
    // next check.
    const BrandLanguages two(List(Language("English", "en", "us") + "," + Language("Deutsch", "de", "de"), "de"));
    EXPECT_EQ(two.m_default, L"de");
    ASSERT_EQ(two.m_languages.size(), 2u);
    EXPECT_EQ(two.m_languages.at(L"en").m_name, L"English");
    EXPECT_EQ(two.m_languages.at(L"de").m_layout, L"de");

    // The first language of a code wins.
    const BrandLanguages dup(List(Language("First", "en", "us") + "," + Language("Second", "en", "gb"), "en"));
    ASSERT_EQ(dup.m_languages.size(), 1u);
    EXPECT_EQ(dup.m_languages.at(L"en").m_name, L"First");
    EXPECT_EQ(dup.m_languages.at(L"en").m_layout, L"us");

    // Without a text the list is simply empty; the fatal checks belong to loading from a text.
    const BrandLanguages empty;
    EXPECT_TRUE(empty.m_languages.empty());
    EXPECT_TRUE(empty.m_default.empty());
}

// The literal for "Français" is split after \xa7 because a hex escape takes in every hex digit
// that follows, and the "a" of "ais" is one.
TEST(BrandLanguagesTest, TextIsUtf8)
{
    // "Français" and "Русский" as UTF-8 bytes, and an escaped character.
    const BrandLanguages list(List(Language("Fran\xc3\xa7" "ais", "fr", "fr") + "," +
                                       Language("\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9", "ru", "ru") +
                                       "," + Language("\\u00c9", "e", "e"),
                                   "fr"));
    EXPECT_EQ(list.m_languages.at(L"fr").m_name, L"Fran\u00e7ais");
    EXPECT_EQ(list.m_languages.at(L"ru").m_name, L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439");
    EXPECT_EQ(list.m_languages.at(L"e").m_name, L"\u00c9");

    // In order: a lead byte with no continuation, an overlong form of "/", an encoded surrogate
    // (U+D800), and a two-byte lead cut short by the closing quote.
    for (const std::string& bad : {std::string("\xe7"), std::string("\xc0\xaf"), std::string("\xed\xa0\x80"),
                                  std::string("\xd0")})
        EXPECT_EQ(TestSupport::ErrorOf<BrandLanguages::NotUtf8>(
                      [&]() { BrandLanguages(List(Language("Fran" + bad, "fr", "fr"), "fr")); }),
                  "Language list is not valid UTF-8");
}

TEST(BrandLanguagesTest, MalformedTextAndMissingMembersRaiseTheJsonError)
{
    // A cut-off text, then no languages, no default, no layout and no name. The third text also
    // has an empty list, yet it must raise the error and not reach the fatal check on the count.
    for (const std::string& text : {std::string("{"), std::string(R"({"default": "en"})"),
                                   std::string(R"({"languages": []})"),
                                   List(R"({"name": "English", "code": "en"})", "en"),
                                   List(R"({"code": "en", "layout": "us"})", "en")})
        EXPECT_NE(TestSupport::ErrorOf<Utils::JsonNode::Error>([&]() { BrandLanguages list(text); }), "<none>") << text;
}

TEST(BrandLanguagesDeathTest, FatalChecksInOrder)
{
    using UtilsTest::AssertText;
    // No language comes first, whatever the default.
    EXPECT_DEATH(BrandLanguages(List("", "xx")), AssertText("lngCount > 0 && \"No language in node `languages`\""));
    // The only code is "en", so "de" matches nothing although the list itself is fine.
    EXPECT_DEATH(BrandLanguages(List(Language("English", "en", "us"), "de")),
                 AssertText("defaultOk && \"invalid default data in node `languages`\""));
    // An empty default that no code matches fails the second check before the third.
    EXPECT_DEATH(BrandLanguages(List(Language("English", "en", "us"), "")),
                 AssertText("defaultOk && \"invalid default data in node `languages`\""));
    // An empty default that a language's empty code matches.
    EXPECT_DEATH(BrandLanguages(List(Language("None", "", "us"), "")),
                 AssertText("!m_default.empty() && \"default code not found in node `languages`\""));
}
