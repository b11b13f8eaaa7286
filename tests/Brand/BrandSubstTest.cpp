// The brand's substitution strings: "<OS>", the "Subst" section in file order, the order rules of
// the replacement, the bound on expanding values, and the walk that skips absent tokens.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Brand/BrandSubst.h"
#include "Brand/BrandTestHelpers.h"
#include "TestSupport/ErrorText.h"
#include "Utils/IniFile.h"

using BrandTest::ParseIni;

namespace
{
    Brand::BrandSubst Loaded(const std::vector<std::string>& substLines)
    {
        std::vector<std::string> lines = {"[Subst]"};
        lines.insert(lines.end(), substLines.begin(), substLines.end());
        Brand::BrandSubst subst;
        subst.Load(*ParseIni(lines));
        return subst;
    }

    std::wstring Process(const Brand::BrandSubst& subst, const std::wstring& text)
    {
        return subst.Process(text, {});
    }
}

TEST(BrandSubstTest, OperatingSystemTokenAndFileOrder)
{
    EXPECT_EQ(Process(Loaded({}), L"<OS>"), L"Mac");

    struct Case
    {
        std::vector<std::string> lines;
        std::wstring text, expected;
    };
    const Case cases[] = {
        // A value sees the items above it ...
        {{"A = x", "B = <A>y"}, L"<B>", L"xy"},
        // ... but not those below: <A> was not known when B was added, and sorts before <B>.
        {{"B = <A>y", "A = x"}, L"<B>", L"<A>y"},
        // A value's tokens that sort after its own are replaced when the value is used.
        {{"A = <B>!", "B = b"}, L"<A>", L"b!"},
        {{"A = x"}, L"<A> and <Unknown>", L"x and <Unknown>"},
        {{"Self = <Self>!"}, L"<Self>", L"<Self>!"},       // no loop: the inserted token stays
        {{"Name = <OS> app"}, L"<Name>", L"Mac app"},
        {{"A = x"}, L"no tokens", L"no tokens"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Process(Loaded(c.lines), c.text), c.expected) << c.lines.front();
}

TEST(BrandSubstTest, TranslationOnlyForTextsWithTokens)
{
    const Brand::BrandSubst subst = Loaded({"Greeting = hello", "Name = app"});
    int calls = 0;
    const auto translate = [&calls](const std::wstring& value) {
        ++calls;
        return value == L"hello" ? std::wstring(L"hallo") : std::wstring();
    };
    EXPECT_EQ(subst.Process(L"plain text", translate), L"plain text");
    EXPECT_EQ(calls, 0);
    // An empty translation keeps the table's value; every entry is asked.
    EXPECT_EQ(subst.Process(L"<Greeting> <Name>", translate), L"hallo app");
    EXPECT_EQ(calls, 3);
}

TEST(BrandSubstTest, MissingSectionIsRefused)
{
    Brand::BrandSubst subst;
    EXPECT_EQ(TestSupport::ErrorOf<Utils::IniFile::SectionNotFound>([&]() { subst.Load(*ParseIni({"[Other]"})); }),
              "Section not found, name Subst");
}

// Nine lines of ten copies of the line above would reach 10^9 characters; the fifth line already
// passes the bound, so loading stops there having built no text longer than the bound.
TEST(BrandSubstTest, ExpansionBombIsRefusedAtTheBound)
{
    std::vector<std::string> lines = {"L1 = xxxxxxxxxx"};
    for (int i = 2; i <= 9; ++i)
    {
        std::string value;
        for (int copy = 0; copy < 10; ++copy)
            value += "<L" + std::to_string(i - 1) + ">";
        lines.push_back("L" + std::to_string(i) + " = " + value);
    }
    EXPECT_EQ(TestSupport::ErrorOf<Utils::SubstitutionTooLong>([&]() { Loaded(lines); }),
              "Substituting <L4> makes a text longer than 65536 characters");

    const Brand::BrandSubst four = Loaded({lines.begin(), lines.begin() + 4});
    EXPECT_EQ(Process(four, L"<L4>").size(), 10000u);
    // A text that would expand past the bound is refused the same way.
    EXPECT_NE(TestSupport::ErrorOf<Utils::SubstitutionTooLong>([&]() { Process(four, L"<L4><L4><L4><L4><L4><L4><L4>"); }),
              "<none>");
}

// The walk that jumps from one occurring token to the next must give what walking the whole
// table gives, whatever the keys hold ("<" and ">" included).
TEST(BrandSubstTest, SkippingAbsentTokensMatchesTheWholeTableWalk)
{
    std::mt19937 random(20240517);
    const auto pick = [&random](const std::wstring& alphabet, int maxLength) {
        std::wstring text(std::uniform_int_distribution<int>(0, maxLength)(random), L' ');
        for (wchar_t& c : text)
            c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        return text;
    };
    int changed = 0;
    for (int round = 0; round < 3000; ++round)
    {
        Brand::BrandSubst subst;
        const int entries = std::uniform_int_distribution<int>(0, 8)(random);
        for (int i = 0; i < entries; ++i)
            subst.AddSubst(pick(L"ab<>", 3), pick(L"ab<>", 6), false);
        const std::wstring text = pick(L"ab<>", 24);
        const std::wstring result = subst.Process(text, {});
        ASSERT_EQ(result, Utils::SubstituteStrings(text, subst.SubstitutionStrings(), {})) << "round " << round;
        changed += result != text;
    }
    EXPECT_GT(changed, 300);  // the cases do replace
}
