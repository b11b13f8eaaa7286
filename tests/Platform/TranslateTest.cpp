/*
 * Checks translation with the built-in path, which fills in the count itself, and with an
 * installed hook that replaces it. The hook is shared by all threads, so each test that installs
 * one puts the empty hook back before it ends.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/PlatformTranslate.h"

namespace
{
    // Restores the built-in path on every way out of the scope, so a hook that captured a test's
    // locals is not left installed after they are gone.
    struct HookScope
    {
        explicit HookScope(const Platform::TranslationHook& hook) { Platform::SetTranslation(hook); }
        ~HookScope() { Platform::SetTranslation(Platform::TranslationHook()); }
    };
}

TEST(TranslateTest, BuiltInPathFillsTheCount)
{
    EXPECT_EQ(Platform::tr("%n files", nullptr, 3), L"3 files");
    // A count of -1 means no count and leaves the marker in place; other negative numbers are
    // filled in, as -7 shows below.
    EXPECT_EQ(Platform::tr("%n files", nullptr, -1), L"%n files");
    EXPECT_EQ(Platform::tr("%Ln of %n", nullptr, 12), L"12 of 12");
    EXPECT_EQ(Platform::tr("%n%n", nullptr, -7), L"-7-7");
    EXPECT_EQ(Platform::tr("caf\xC3\xA9 \xE2\x82\xAC", nullptr, 5), L"caf\u00E9 \u20AC");  // decoded from UTF-8
    EXPECT_EQ(Platform::Translate("Other", "plain", "", 1), L"plain");
}

TEST(TranslateTest, AnInstalledHookAnswersEverything)
{
    std::string seenContext, seenSource;
    int seenCount = 0;
    {
        HookScope hook([&](const char* context, const char* source, const char*, int n) {
            seenContext = context;
            seenSource = source;
            seenCount = n;
            return std::wstring(L"X");
        });
        EXPECT_EQ(Platform::tr("%n files", nullptr, 3), L"X");
        EXPECT_EQ(seenContext, "Platform");
        EXPECT_EQ(seenSource, "%n files");
        EXPECT_EQ(seenCount, 3);
        EXPECT_EQ(Platform::Translate("Ctx", "a", nullptr, -1), L"X");
        EXPECT_EQ(seenContext, "Ctx");
    }
    EXPECT_EQ(Platform::tr("%n files", nullptr, 2), L"2 files");  // the empty hook restored the built-in path
}

TEST(TranslateTest, AHookMayTranslateAgainOnItsThread)
{
    // The "inner" branch ends the recursion. "x" arrives with another context, is translated again
    // as "inner", and comes back in brackets. A non-recursive lock held during the hook call would
    // deadlock here.
    HookScope hook([](const char* context, const char* source, const char* d, int n) {
        if (std::string(context) == "inner")
            return std::wstring(L"inner");
        return L"[" + Platform::Translate("inner", source, d, n) + L"]";
    });
    EXPECT_EQ(Platform::tr("x"), L"[inner]");
}

TEST(TranslateTest, ThreadsTranslateWhileTheHookChanges)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
    {
        readers.emplace_back([&stop] {
            while (!stop.load())
            {
                const std::wstring t = Platform::tr("%n", nullptr, 1);
                // Either answer is right, depending on which hook was in place at the call.
                ASSERT_TRUE(t == L"1" || t == L"H");
            }
        });
    }
    for (int i = 0; i < 200; ++i)
    {
        if (i % 2 == 0)
            Platform::SetTranslation([](const char*, const char*, const char*, int) { return std::wstring(L"H"); });
        else
            Platform::SetTranslation(Platform::TranslationHook());
    }
    // Must precede the joins, since the readers loop until they see it.
    stop = true;
    for (std::thread& t : readers)
        t.join();
    Platform::SetTranslation(Platform::TranslationHook());
}
