// Token replacement: one token left to right, a table in token order, and the bound on results.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/ErrorText.h"
#include "Utils/StringSubst.h"
#include "Utils/UtilsTestHelpers.h"

using Utils::SubstituteOneString;
using Utils::SubstituteStrings;

TEST(StringSubstTest, OneStringReplacesLeftToRightWithoutSearchingTheInsertedText)
{
    struct Case
    {
        std::wstring text, what, with, expected;
    };
    const Case cases[] = {
        {L"a<X>b<X>", L"<X>", L"1", L"a1b1"},
        {L"<X>", L"<X>", L"<X><X>", L"<X><X>"},  // the inserted token is not replaced again
        {L"aaa", L"aa", L"b", L"ba"},            // the search goes on after the replacement
        {L"no token", L"<X>", L"1", L"no token"},
        {L"<X>", L"<X>", L"", L""},
        {L"", L"<X>", L"1", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubstituteOneString(c.text, c.what, c.with), c.expected) << c.text.size() << " " << c.what.size();
}

TEST(StringSubstTest, TableGoesInTokenOrderAndAsksTheTranslationAboutEveryEntry)
{
    // A value may hold tokens sorted after its own; those before it stay as text.
    EXPECT_EQ(SubstituteStrings(L"<A>", {{L"<A>", L"x<B>"}, {L"<B>", L"y"}}, {}), L"xy");
    EXPECT_EQ(SubstituteStrings(L"<B>", {{L"<A>", L"y"}, {L"<B>", L"<A>x"}}, {}), L"<A>x");
    EXPECT_EQ(SubstituteStrings(L"<C> stays", {{L"<A>", L"y"}}, {}), L"<C> stays");

    std::vector<std::wstring> asked;
    const auto translate = [&asked](const std::wstring& value) {
        asked.push_back(value);
        return value == L"one" ? std::wstring(L"eins") : std::wstring();
    };
    EXPECT_EQ(SubstituteStrings(L"<A> <B>", {{L"<A>", L"one"}, {L"<B>", L"two"}, {L"<C>", L"three"}}, translate),
              L"eins two");
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"one", L"two", L"three"}));
}

TEST(StringSubstTest, ResultsLongerThanTheBoundAreRefusedNamingTheToken)
{
    const std::wstring atBound(Utils::c_maxSubstitutedLength - 2, L'x');
    EXPECT_EQ(SubstituteOneString(atBound + L"<X>", L"<X>", L"12").size(), Utils::c_maxSubstitutedLength);
    EXPECT_EQ(TestSupport::ErrorOf<Utils::SubstitutionTooLong>([&]() { SubstituteOneString(atBound + L"<X>", L"<X>", L"123"); }),
              "Substituting <X> makes a text longer than 65536 characters");
    // The text after the last occurrence counts as well.
    EXPECT_NE(TestSupport::ErrorOf<Utils::SubstitutionTooLong>([&]() { SubstituteOneString(L"<X>" + atBound, L"<X>", L"123"); }),
              "<none>");
    EXPECT_NE(TestSupport::ErrorOf<Utils::SubstitutionTooLong>(
                  [&]() { SubstituteStrings(L"<A><A>", {{L"<A>", std::wstring(40000, L'y')}}, {}); }),
              "<none>");
}

TEST(StringSubstDeathTest, EmptyTokenIsFatal)
{
    EXPECT_DEATH(SubstituteOneString(L"text", L"", L"x"), UtilsTest::AssertText("!what.empty()"));
}
