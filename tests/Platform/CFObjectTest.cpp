/*
 * Checks the holders that turn wide text into Core Foundation strings and URLs and back, and that
 * release what they hold. Text is followed through conversion in both directions, including input
 * that cannot be converted, which comes back as an empty text or a null reference. The other tests
 * read retain counts to show when a reference is given up.
 */
#include <string>

#include <gtest/gtest.h>

#include "Platform/MacImpl/CFObject.h"

namespace
{
    // Makes a string from raw UTF-16 units, with an explicit length, so lone surrogates and zeros
    // inside get through. The caller owns the result.
    CFStringRef FromUnits(std::u16string units)
    {
        return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(units.data()),
                                            static_cast<CFIndex>(units.size()));
    }
}

TEST(CFObjectTest, WideTextRoundTrips)
{
    for (const std::wstring& text : {std::wstring(L"plain"), std::wstring(L"\u0416\u00E9\u20AC"),
                                     std::wstring(L"emoji \U0001F600 pair")})
    {
        const MacSpec::CFString s(MacSpec::CreateCFString(text));
        ASSERT_FALSE(s.IsNull());
        EXPECT_EQ(s.get(), text);
    }
    // Four bytes a character going in; UTF-16 units inside, as on the real system.
    const MacSpec::CFString pair(MacSpec::CreateCFString(L"\U0001F600"));
    // U+1F600 lies above FFFF and is stored as the pair D83D DE00, hence two units for one wide
    // character.
    EXPECT_EQ(CFStringGetLength(pair.Get()), 2);
}

TEST(CFObjectTest, EdgeTexts)
{
    EXPECT_EQ(MacSpec::CFString(nullptr).get(), L"");
    // The literal is split because a hex escape takes all hex digits that follow, and the c would
    // become part of it.
    EXPECT_EQ(MacSpec::CFString(FromUnits(u"ab\xD800" "c")).get(), L"");  // a lone surrogate: lossy
    // The length 5 is needed: without it the source text would already end at the zero.
    EXPECT_EQ(MacSpec::CFString(FromUnits(std::u16string(u"ab\0cd", 5))).get(), L"ab");  // cut at the zero
    // Compares pointers: an empty text gives the constant string itself.
    EXPECT_EQ(MacSpec::CreateCFString(L""), CFSTR(""));

    // Values outside Unicode are refused at creation.
    const std::wstring bad(1, static_cast<wchar_t>(0x110000));
    // 10FFFF is the last code point, so this value is one too high.
    EXPECT_EQ(MacSpec::CreateCFString(bad), nullptr);
}

TEST(CFObjectTest, HoldersReleaseWhatTheyOwn)
{
    CFStringRef s = MacSpec::CreateCFString(L"owned");
    CFRetain(s);
    {
        // The holder takes over one of the two references without adding its own, so the count
        // stays 2 and drops to 1 at the end of the block.
        const MacSpec::CFString holder(s);
        EXPECT_EQ(CFGetRetainCount(s), 2);
    }
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s);
}

TEST(CFObjectTest, Urls)
{
    const MacSpec::CFURL web(L"https://example.com/a?b=c");
    ASSERT_FALSE(web.IsNull());
    EXPECT_EQ(CFStandIn::UrlText(web.Get()), L"https://example.com/a?b=c");

    const MacSpec::CFURL empty(L"");  // made from the constant empty string
    ASSERT_FALSE(empty.IsNull());
    EXPECT_EQ(CFStandIn::UrlText(empty.Get()), L"");

    // A space is not escaped in a web address but makes it invalid; in a file path below it
    // becomes %20.
    EXPECT_TRUE(MacSpec::CFURL(L"not a url").IsNull());
    EXPECT_TRUE(MacSpec::CFURL(L"http://exa mple.com/").IsNull());

    const MacSpec::CFFileURL file(L"/tmp/a b/\u00E9.txt");
    ASSERT_FALSE(file.IsNull());
    EXPECT_EQ(CFStandIn::UrlText(file.Get()), L"file:///tmp/a%20b/%C3%A9.txt");
    EXPECT_EQ(CFStandIn::UrlFilePath(file.Get()), L"/tmp/a b/\u00E9.txt");
}

TEST(CFObjectTest, NarrowStringsInTheirEncoding)
{
    const MacSpec::CFString roman(CFStringCreateWithCString(nullptr, "caf\x8E", kCFStringEncodingMacRoman));
    EXPECT_EQ(roman.get(), L"caf\u00E9");
    const MacSpec::CFString utf8(CFStringCreateWithCString(nullptr, "caf\xC3\xA9", kCFStringEncodingUTF8));
    EXPECT_EQ(utf8.get(), L"caf\u00E9");
    // C3 opens a sequence of two bytes and the second is absent. E9 in the next line is above 7F,
    // the end of ASCII.
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "caf\xC3", kCFStringEncodingUTF8), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "caf\xE9", kCFStringEncodingASCII), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingASCII), nullptr);
}

TEST(CFObjectTest, AutoreleasePoolsReleaseOnExit)
{
    CFStringRef s = MacSpec::CreateCFString(L"pooled");
    CFRetain(s);
    {
        CFStandIn::AutoreleasePool outer;
        {
            CFStandIn::AutoreleasePool inner;
            CFStandIn::Autorelease(s);
            EXPECT_EQ(CFGetRetainCount(s), 2);
        }
        // The outer pool is still open, so the release came from the innermost pool, the one
        // current at the call.
        EXPECT_EQ(CFGetRetainCount(s), 1);
    }
    CFRelease(s);
}
