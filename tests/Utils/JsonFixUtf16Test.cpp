#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/JsonEscapeReader.h"
#include "Utils/JsonFixUtf16.h"
#include "Utils/JsonNode.h"

namespace
{
    struct Stats
    {
        int converted = 0;
        int exceptions = 0;
    };

    Stats ReadStats()
    {
        Stats s;
        const std::string text = Utils::GetJsonFixUtf16Stats();
        // The counters are available only as text, so they are parsed back; a result of 2 means
        // both numbers were found.
        EXPECT_EQ(std::sscanf(text.c_str(), "seq converted %d, exceptions %d", &s.converted, &s.exceptions), 2)
            << text;
        return s;
    }

    // The decoded content of one JSON string literal.
    std::wstring Decode(const std::wstring& content)
    {
        // The content goes between quotes as it stands, so a case must not hold an unescaped
        // quote.
        return Utils::JsonNode(L"[\"" + content + L"\"]")[0].AsString();
    }

    std::wstring Chars(std::initializer_list<unsigned> codes)
    {
        std::wstring s;
        for (unsigned c : codes) s += static_cast<wchar_t>(c);
        return s;
    }

    class JsonFixUtf16Test : public ::testing::Test
    {
    protected:
        // Runs before each test, so the hook is in place whatever test ran earlier.
        void SetUp() override { Utils::InitJsonFixUtf16(); }
    };
}

TEST_F(JsonFixUtf16Test, RunsOfEscapesAreJoinedAndCounted)
{
    struct Case
    {
        const wchar_t* content;
        std::wstring expected;
        int converted;
        int exceptions;
    };
    // The converted count goes up once per joined run, however many escapes it holds: 0041, D83D
    // and DE00 together add 1. The pair gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. A failed
    // attempt adds an exception and the reader then decodes that one escape, after which the hook
    // is tried again at the next, so one bad ending can count several times.
    const Case cases[] = {
        {L"\\u00e9", Chars({0xE9}), 0, 0},                      // a single escape stays with the reader
        {L"\\u0041\\u0042", L"AB", 1, 0},
        {L"\\uD83D\\uDE00", Chars({0x1F600}), 1, 0},
        {L"x\\u0041\\uD83D\\uDE00y", Chars({'x', 'A', 0x1F600, 'y'}), 1, 0},
        {L"\\uD83D", Chars({0xD83D}), 0, 0},
        {L"\\u0041x\\u0042", L"AxB", 0, 0},
        {L"\\\\u0041\\u0042", L"\\u0041B", 0, 0},               // an escaped backslash starts no escape
        {L"\\uD83D\\uDE0", Chars({0xD83D, 'D', 'E', '0'}), 0, 2},  // the second escape is short
        {L"\\u004G\\u0042", Chars({0x40, 'B'}), 0, 1},          // G counts as 0 for the reader
        {L"\\u004G\\u0041\\u0042", Chars({0x40, 'A', 'B'}), 1, 1},  // the good rest is still joined
        // A run ending on a bad escape fails for each of its escapes; each decodes alone.
        {L"\\u0041\\u0042\\u004G", Chars({'A', 'B', 0x40}), 0, 3},
        {L"\\uD83D\\uDE00\\u00", Chars({0xD83D, 0xDE00, '0', '0'}), 0, 3},
        {L"\\uZZZZ\\uZZZZ\\u0041\\u0042", Chars({0, 0, 'A', 'B'}), 1, 2},
    };
    for (const Case& c : cases)
    {
        const std::wstring content(c.content);
        SCOPED_TRACE(std::string(content.begin(), content.end()));
        const Stats before = ReadStats();
        EXPECT_EQ(Decode(content), c.expected);
        const Stats after = ReadStats();
        EXPECT_EQ(after.converted - before.converted, c.converted);
        EXPECT_EQ(after.exceptions - before.exceptions, c.exceptions);
    }
}

TEST_F(JsonFixUtf16Test, EscapesInKeysAreJoinedToo)
{
    const Utils::JsonNode root(L"{\"\\uD83D\\uDE00\": 1}");
    ASSERT_EQ(root.SubNodesCount(), 1u);
    EXPECT_EQ(root[Chars({0x1F600})].AsInt(), 1);
}

TEST_F(JsonFixUtf16Test, HookReportsTheCharactersItConsumed)
{
    const Utils::JsonFixUtf16HookFn hook = Utils::GetJsonFixUtf16Hook();
    ASSERT_NE(hook, nullptr);

    const std::wstring run = L"\\u0041\\u0042tail";
    std::wstring out = L">";
    // The result is the number of input characters used, two escapes of six each, and "tail" is
    // left to the reader. The joined text is appended, so the ">" stays.
    EXPECT_EQ(hook(out, run.data(), run.data() + run.size()), 12u);
    EXPECT_EQ(out, L">AB");

    const std::wstring single = L"\\u0041\\x";
    out.clear();
    // For a lone escape the hook returns 0 and writes nothing, which tells the reader to decode it
    // itself.
    EXPECT_EQ(hook(out, single.data(), single.data() + single.size()), 0u);
    EXPECT_TRUE(out.empty());

    const Stats before = ReadStats();
    const std::wstring none = L"\\x0041";
    EXPECT_EQ(hook(out, none.data(), none.data() + none.size()), 0u);
    EXPECT_EQ(ReadStats().exceptions - before.exceptions, 1);
}

TEST_F(JsonFixUtf16Test, WithoutTheHookEveryEscapeIsDecodedAlone)
{
    const Utils::JsonFixUtf16HookFn installed = Utils::GetJsonFixUtf16Hook();
    Utils::SetJsonFixUtf16Hook(nullptr);
    const Stats before = ReadStats();
    // Without joining, the two halves of the pair stay separate characters.
    EXPECT_EQ(Decode(L"\\uD83D\\uDE00"), Chars({0xD83D, 0xDE00}));
    EXPECT_EQ(Decode(L"\\u004G\\u0042"), Chars({0x40, 'B'}));
    const Stats after = ReadStats();
    // The hook is process-wide, so it is put back here for whatever reads JSON next.
    Utils::SetJsonFixUtf16Hook(installed);
    // Neither counter moves, even for the malformed escape: the counting belongs to the hook, not
    // the reader.
    EXPECT_EQ(after.converted, before.converted);
    EXPECT_EQ(after.exceptions, before.exceptions);
}

TEST_F(JsonFixUtf16Test, ReaderEscapes)
{
    struct Case { const wchar_t* content; std::wstring expected; };
    const Case cases[] = {
        {L"\\\"\\/\\\\", L"\"/\\"},
        {L"\\b\\f\\n\\r\\t", L"\b\f\n\r\t"},
        {L"\\x41\\x6a", L"Aj"},
        {L"\\x4", L"4"},        // too short: nothing for the escape, the digit stays
        {L"\\u004", L"004"},    // likewise
        {L"a\\qb", L"ab"},      // unknown escape letter: both characters vanish
        {L"\\uzz41", Chars({0x0041})},
    };
    for (const Case& c : cases)
    {
        const std::wstring content(c.content);
        SCOPED_TRACE(std::string(content.begin(), content.end()));
        EXPECT_EQ(Decode(content), c.expected);
    }
}

TEST_F(JsonFixUtf16Test, ConcurrentReadersCountEveryRun)
{
    constexpr int c_threads = 4;
    constexpr int c_reads = 50;
    const Stats before = ReadStats();
    std::vector<std::thread> threads;
    for (int t = 0; t < c_threads; ++t)
    {
        threads.emplace_back([] {
            for (int i = 0; i < c_reads; ++i)
            {
                // Each document holds two strings with one run each, so 4 threads with 50 reads
                // must add 400 conversions; a lost update would show as a smaller sum.
                const Utils::JsonNode root(L"[\"\\uD83D\\uDE00\", \"\\u0041\\u0042\"]");
                if (root[0].AsString() != std::wstring(1, wchar_t(0x1F600))) std::abort();
            }
        });
    }
    // The threads must be finished before the counters are read, or the sum could miss some runs.
    for (auto& t : threads) t.join();
    EXPECT_EQ(ReadStats().converted - before.converted, 2 * c_threads * c_reads);
}

using JsonFixUtf16DeathTest = JsonFixUtf16Test;

// A fresh process starts from zero counters.
TEST_F(JsonFixUtf16DeathTest, StatsTextAfterTwoRunsAndOneFailure)
{
    // The totals are exact, so both counters must be zero when the child starts. Googletest runs
    // suites whose names end in DeathTest first, before the tests above can move them. The third
    // string adds one failure for 004G, and its lone 0041 adds nothing.
    EXPECT_EXIT(
        {
            Decode(L"\\u0041\\u0042");
            Decode(L"\\uD83D\\uDE00");
            Decode(L"\\u004G\\u0041");
            std::cerr << Utils::GetJsonFixUtf16Stats() << std::endl;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^seq converted 2, exceptions 1\n$");
}
