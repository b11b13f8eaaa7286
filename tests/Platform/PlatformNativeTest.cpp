#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Platform/MacImpl/PlatformNative.h"
#include "Platform/MacImpl/PlistReader.h"
#include "StandInTestHelpers.h"
#include "Utils/StringUtils.h"

namespace
{
    std::wstring Data(const std::string& name) { return Utils::Utf8ToWstring(PlatformTest::DataPath(name)); }

    // Every extension belongs to one bundle of the test data.
    struct AssociatedBundle
    {
        // Only one of these may be alive at a time: the destructor clears the lookup altogether
        // rather than restoring the one before it.
        explicit AssociatedBundle(const std::string& bundle)
        {
            const std::wstring path = Data("bundles/" + bundle);
            // The path is captured by value because the lookup is called after this constructor
            // has returned.
            MacStandIn::SetApplicationForExtension([path](const std::wstring&) { return path; });
        }
        ~AssociatedBundle() { MacStandIn::SetApplicationForExtension({}); }
    };

    std::string IconError(const std::wstring& path)
    {
        try
        {
            PlatformNative::PathForAssociatedIcon(path);
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "<none>";
    }
}

TEST(PlatformNativeTest, IconOfTheAssociatedApplication)
{
    PlatformTest::StandInScope standIn;
    const std::wstring res = Data("bundles/Viewer.app/Contents/Resources/");
    std::vector<std::wstring> asked;
    const std::wstring viewer = Data("bundles/Viewer.app");
    // Records every extension asked for and names the same bundle for each. It refers to locals of
    // this test, so it must not be called after they are gone.
    MacStandIn::SetApplicationForExtension([&](const std::wstring& ext) {
        asked.push_back(ext);
        return viewer;
    });

    // A reverse-domain content type matches through the text after its last dot; the first entry
    // without an icon name is passed over.
    EXPECT_EQ(PlatformNative::PathForAssociatedIcon(L"/x/photo.jpeg"), res + L"Photo.icns");
    EXPECT_EQ(PlatformNative::PathForAssociatedIcon(L"/x/notes.txt"), res + L"Text.icns");
    EXPECT_EQ(PlatformNative::PathForAssociatedIcon(L"/x/photo.JPEG"), res + L"App.icns");  // case-sensitive
    EXPECT_EQ(PlatformNative::PathForAssociatedIcon(L"/x/other.doc"), res + L"App.icns");
    // The lookup gets the extension without its dot and in the case it was written, once per call
    // and in call order.
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"jpeg", L"txt", L"JPEG", L"doc"}));

    asked.clear();
    EXPECT_EQ(PlatformNative::PathForAssociatedIcon(L"/x/y/Some.icns"), L"/x/y/Some.icns");
    EXPECT_TRUE(asked.empty());  // an icon file is its own icon: nothing asked
}

TEST(PlatformNativeTest, IconFileNamesWithAndWithoutSuffix)
{
    PlatformTest::StandInScope standIn;
    {
        // The inner block ends this association before the next one is made; otherwise its
        // destructor would clear the second bundle's lookup.
        AssociatedBundle bundle("Suffix.app");
        EXPECT_EQ(PlatformNative::PathForAssociatedIcon(L"a.b"), Data("bundles/Suffix.app/Contents/Resources/Main.icns"));
    }
    AssociatedBundle bundle("Plain.app");
    // A bundle can yield no icon without that being an error: the result is an empty path and
    // nothing is thrown.
    EXPECT_EQ(PlatformNative::PathForAssociatedIcon(L"a.b"), L"");
}

TEST(PlatformNativeTest, IconFailures)
{
    PlatformTest::StandInScope standIn;
    // The three errors follow the steps of the search. No bundle is associated yet, so a path
    // without an extension fails first and one with an unknown extension fails at the lookup.
    EXPECT_EQ(IconError(L"/x/noext"), "No extension for file: /x/noext");
    EXPECT_EQ(IconError(L"/x/a.zzz"), "Unable to fins association for file: /x/a.zzz");
    // Now the lookup answers, so the same path gets one step further and fails at opening the
    // bundle.
    AssociatedBundle bundle("Missing.app");
    EXPECT_EQ(IconError(L"/x/a.zzz"), "Unable to open apllication's bundle: /x/a.zzz");
}

TEST(PlatformNativeTest, LegacyInstanceNumber)
{
    {
        PlatformTest::HomeScope home(PlatformTest::DataPath("prefs"));
        EXPECT_EQ(PlatformNative::GetLegacyZodeZuzadInstanceId(), 42);
    }
    PlatformTest::HomeScope home(PlatformTest::DataPath("osversion"));
    // This home yields 0, which stands for no number found.
    EXPECT_EQ(PlatformNative::GetLegacyZodeZuzadInstanceId(), 0);
}

TEST(PlatformNativeTest, FixedAnswersWithoutAScreen)
{
    EXPECT_EQ(PlatformNative::GetScreenScaleFactor(), 1.0);
    EXPECT_FALSE(PlatformNative::SetWindowTopMost(nullptr, true));
    // The value 1 is not a window, just a pointer that is not null; the call must answer without
    // reading through it.
    EXPECT_FALSE(PlatformNative::SetWindowTopMost(reinterpret_cast<void*>(1), false));
}

TEST(PlatformNativeTest, OpenFileGoesToTheOpener)
{
    PlatformTest::StandInScope standIn;
    PlatformTest::RecordingOpener opener(false);
    EXPECT_FALSE(PlatformNative::OpenFile(L"/a/b.txt"));
    ASSERT_EQ(opener.m_requests.size(), 1u);
    EXPECT_EQ(opener.m_requests[0].kind, MacStandIn::OpenKind::File);
    EXPECT_EQ(PlatformNative::GetPathByBundleId(L"com.example.none"), L"");
}

TEST(PlatformNativeTest, RuntimeStringConversions)
{
    CFStandIn::AutoreleasePool pool;
    // With a 32-bit wchar_t this is three characters but four UTF-16 units, as U+1F600 needs a
    // surrogate pair; a conversion that works unit by unit would not bring it back.
    EXPECT_EQ(MacSpec::NSStringToWstring(MacSpec::WstringToNSString(L"\u0416 \U0001F600")), L"\u0416 \U0001F600");
    EXPECT_EQ(MacSpec::NSStringToWstring(MacSpec::WstringToNSString(L"")), L"");
    EXPECT_EQ(MacSpec::NSStringToWstring(MacSpec::SstringToNSString("ascii")), L"ascii");

    // 0xDC00 is the second half of a surrogate pair with no first half before it, so the text has
    // no valid conversion and must throw.
    const std::u16string lone = u"a\xDC00";
    CFStringRef bad = CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(lone.data()), 2);
    // A Create function leaves the caller owning the string; this hands it to the pool, which must
    // already be open.
    CFStandIn::Autorelease(bad);
    EXPECT_THROW(MacSpec::NSStringToWstring(bad), std::range_error);
}

TEST(PlatformNativeDeathTest, NilStringIsFatal)
{
    // The pattern is matched against what the dying child prints, so it depends on the wording of
    // the assertion and its parameter name.
    EXPECT_DEATH(MacSpec::NSStringToWstring(nullptr), "text != nullptr");
}

TEST(PlistReaderTest, TreeOfValues)
{
    const std::string xml =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
        "<key>a</key><array><string>x</string><integer>-5</integer><true/></array>"
        "<key>b</key><dict><key>c</key><real>2.75</real></dict>"
        "<key>d</key><string>17 apples</string>"
        "</dict></plist>";
    const boost::optional<PlatformNative::PlistValue> root = PlatformNative::ParsePlist(xml);
    ASSERT_TRUE(root);
    const PlatformNative::PlistValue* a = root->Find(L"a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->items.size(), 3u);
    EXPECT_EQ(a->items[0].text, L"x");
    EXPECT_EQ(a->items[1].LongValue(), -5);
    EXPECT_EQ(a->items[2].kind, PlatformNative::PlistValue::Bool);
    // A real loses its fraction, 2.75 giving 2, and a string gives its leading number, "17 apples"
    // giving 17.
    EXPECT_EQ(root->FindPath(L"b.c")->LongValue(), 2);
    EXPECT_EQ(root->Find(L"d")->LongValue(), 17);
    // A path is followed one key per dot. The result is null both when a key is missing, as x in
    // b, and when a step leads into something that holds no keys, as the string d.
    EXPECT_EQ(root->FindPath(L"b.x"), nullptr);
    EXPECT_EQ(root->FindPath(L"d.x"), nullptr);
}

TEST(PlistReaderTest, MalformedOrTooDeepListsAreRefused)
{
    EXPECT_FALSE(PlatformNative::ParsePlist("<plist><dict><key>a</key></dict></plist>"));  // key without value
    // Next come a value without a key, an element closed by the wrong tag, a root that is not a
    // plist and a file that does not exist; each gives an empty result rather than an exception.
    EXPECT_FALSE(PlatformNative::ParsePlist("<plist><dict><string>x</string></dict></plist>"));
    EXPECT_FALSE(PlatformNative::ParsePlist("<plist><dict><key>a</key><string>x</dict></plist>"));
    EXPECT_FALSE(PlatformNative::ParsePlist("<other/>"));
    EXPECT_FALSE(PlatformNative::ReadPlist("/nonexistent/file.plist"));

    // The reader must come back with a refusal here, not run out of stack by descending ten
    // thousand levels.
    std::string deep = "<plist>";
    for (int i = 0; i < 10000; ++i)
        deep += "<array>";
    EXPECT_FALSE(PlatformNative::ParsePlist(deep));

    // The limit itself is still allowed: c_maxPlistDepth nested arrays must parse, and the plist
    // element around them does not use up a level.
    std::string fits = "<plist>";
    for (int i = 0; i < PlatformNative::c_maxPlistDepth; ++i)
        fits += "<array>";
    for (int i = 0; i < PlatformNative::c_maxPlistDepth; ++i)
        fits += "</array>";
    EXPECT_TRUE(PlatformNative::ParsePlist(fits + "</plist>"));
}
