/*
 * Checks how streamed and traced messages turn into log records, mostly by comparing the texts the
 * capture device received. A stream collects everything written to it and hands over one text when
 * its last copy is destroyed, so the tests use temporaries or explicit resets and look at the
 * device afterwards. A trace puts the source location before the message and can be limited to the
 * first time that location is met. Tests that change the node's level clear the device again
 * before checking it. Misuse that ends the process is checked in death tests.
 */
#include <memory>
#include <string>
#include <vector>

#include <boost/format.hpp>
#include <gtest/gtest.h>

#include <QString>

#include "BvLogV2/BvLogStreamV2.h"
#include "BvLogV2/BvLogTraceV2.h"
#include "BvLogV2/Legacy/BvLogLegacy_MAC.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogRoot.h"
#include "ESS/CppLocation.h"
#include "LogTestHelpers.h"

namespace
{
    using BvLogV2::Log;
    using BvLogV2::Stream;
    using BvLogV2::Tracer;

    // The root is declared before the node because the node is built on it and must be destroyed
    // first. Clearing in the constructor drops texts logged while the node was created.
    class StreamTest : public ::testing::Test
    {
    protected:
        StreamTest() : n(cap.R(), "N") { cap.Clear(); }

        BvLogTest::CaptureRoot cap;
        Log n;
        const BvLogV2::Tag& info = *BvLogV2::g_info;
    };
}

TEST_F(StreamTest, WritesOfAllKindsMakeOneRecord)
{
    // The temporary stream dies at the end of this statement, so its record is on the device
    // before the next line looks.
    n.Output(info) << "a " << std::string("b ") << L"c " << std::wstring(L"d ") << 42 << L' ' << 1.5 << " "
                   << QString::fromUtf8("\xC3\xA9\xF0\x9F\x98\x80") << " " << boost::wformat(L"%1%-%2%") % 1 % L"x";
    // QString holds U+1F600 as a surrogate pair, yet the record must contain the character as the
    // wide literal spells it.
    EXPECT_EQ(cap.Texts(), std::vector<std::wstring>{L"R.N|Info|a b c d 42 1.5 \u00E9\U0001F600 1-x"});
}

TEST_F(StreamTest, CopiesShareOneTextAndTheLastEmitsIt)
{
    // Each pass destroys the copies from another starting point: order 1 destroys 1, 2, 0. The
    // result must not depend on whether the original or a copy goes last.
    for (int order = 0; order < 3; ++order)
    {
        SCOPED_TRACE(order);
        cap.Clear();
        std::vector<std::unique_ptr<Stream>> s;
        s.push_back(std::make_unique<Stream>(n.Output(info)));
        s.push_back(std::make_unique<Stream>(*s[0]));
        s.push_back(std::make_unique<Stream>(*s[1]));
        *s[0] << "x";
        *s[1] << "y";
        *s[2] << "z";
        // Destroy them in a rotated order; only the third destruction emits.
        for (int i = 0; i < 3; ++i)
        {
            // Runs before each reset, that is after zero, one and two destructions, so an early
            // emission by any of them is caught.
            EXPECT_TRUE(cap.Texts().empty());
            s[static_cast<std::size_t>((order + i) % 3)].reset();
        }
        EXPECT_EQ(cap.Texts(), std::vector<std::wstring>{L"R.N|Info|xyz"});
    }
}

TEST_F(StreamTest, EmptyAndInactiveStreams)
{
    { Stream s = n.Output(info); }
    // A stream nothing was written to still gives a record, with an empty text.
    EXPECT_EQ(cap.Texts(), std::vector<std::wstring>{L"R.N|Info|"});

    n.SetLevel(0, false);
    cap.Clear();
    n.Output(info) << "dropped" << 1 << std::string("x");
    // With an empty put function there is nowhere to send the text, so the write is ignored and
    // destruction does nothing visible.
    Stream(Stream::PutFn()) << "dropped";
    EXPECT_TRUE(cap.Texts().empty());
}

TEST(TracerTest, LocationTexts)
{
    // Each location is file, function and line. The parent-folder steps are removed wherever they
    // stand, also inside the function text: "h(../y)" becomes "h(y)".
    const std::pair<ESS::CppLocation, std::string> cases[] = {
        {{"..\\..\\src\\a", "f", 12}, "@\"src\\a:12 in f\""},
        {{"../../../../../src/AppUtils/ImportantInfo", "void AppUtils::LogImportantInfo()", 19},
         "@\"src/AppUtils/ImportantInfo:19 in void AppUtils::LogImportantInfo()\""},
        {{"src/a.cpp", "g", 1}, "@\"src/a.cpp:1 in g\""},
        {{"x", "h(../y)", 2}, "@\"x:2 in h(y)\""},
        {{"....\\/x", "f", 3}, "@\"x:3 in f\""},  // removing "..\" leaves a "../" for the second pass
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tracer::LocationToStr(c.first), c.second) << c.second;
}

TEST_F(StreamTest, TracesOnceOrAlways)
{
    const ESS::CppLocation here{"../src/x.cpp", "void f()", 7};
    const std::wstring prefix = L"R.N|Info|@\"src/x.cpp:7 in void f()\" ";
    // The second pass meets a location already seen, so the loop gives "once", "always", "always".
    for (int i = 0; i < 2; ++i)
    {
        Tracer::Trace(here, true, n, info, "once");
        Tracer::Trace(here, false, n, info, L"always");
    }
    Tracer::Trace(here, false, n, info) << "stream " << 1;
    // Message and stream forms share the record of seen locations: the "once" trace above silences
    // this one.
    Tracer::Trace(here, true, n, info) << "not again";
    Tracer::Trace(here, false, n, info, "{} {}", 1, "two");
    Tracer::Trace(here, false, n, info, L"{}", std::string("w"));
    // The failed format gives a LogError record without the location prefix, in place of the
    // traced message.
    Tracer::Trace(here, false, n, info, "{} {}", 1);  // the message's format error, as Log::Add writes it
    const std::vector<std::wstring> expected = {
        prefix + L"once",     prefix + L"always", prefix + L"always", prefix + L"stream 1",
        prefix + L"1 two",    prefix + L"w",      L"R.N|LogError|Unable to format string '{} {}' for 1 args",
    };
    EXPECT_EQ(cap.Texts(), expected);
}

TEST_F(StreamTest, AnInactiveMessageTraceLeavesTheLocationUnseen)
{
    const ESS::CppLocation here{"a.cpp", "f", 1};
    // A tag of level L is governed by bit L - 1. Info has level 7, so 0x3F (bits 0 to 5) turns it
    // off and 0x7F adds bit 6 and turns it on.
    n.SetLevel(0x3F, false);
    cap.Clear();
    // The message form must not mark the location while the tag is off, or the "on" trace below
    // would be lost.
    Tracer::Trace(here, true, n, info, "off");
    n.SetLevel(0x7F, false);
    cap.Clear();
    Tracer::Trace(here, true, n, info, "on");
    EXPECT_EQ(cap.Texts(), std::vector<std::wstring>{L"R.N|Info|@\"a.cpp:1 in f\" on"});

    // The stream form counts the location as seen even while the tag is off.
    const ESS::CppLocation other{"b.cpp", "f", 1};
    n.SetLevel(0x3F, false);
    Tracer::Trace(other, true, n, info) << "off";
    n.SetLevel(0x7F, false);
    cap.Clear();
    Tracer::Trace(other, true, n, info) << "on";
    EXPECT_TRUE(cap.Texts().empty());
}

using StreamDeathTest = StreamTest;

TEST_F(StreamDeathTest, NullTextsAndTheLegacyEntryAreFatal)
{
    const char* null = nullptr;
    // Each EXPECT_DEATH statement runs in a child process, so the fixture here stays usable for
    // the next one.
    EXPECT_DEATH(n.Output(info) << null, "p != 0");
    // The null check comes even for a stream that would drop the text.
    EXPECT_DEATH(Stream(Stream::PutFn()) << null, "p != 0");
    EXPECT_DEATH(Tracer::Trace(ESS::CppLocation{"a", "f", 1}, false, n, info, null), "pMsg != 0");
    EXPECT_DEATH(BvLogV2::LLegacyLog(1, L"a", L"b"), "Unimplemented!");
}

TEST_F(StreamDeathTest, AThrowingPutFunctionEndsTheProcess)
{
    // The put function is called from the destructor at the closing brace, though nothing was
    // written. The exception does not reach the test as something to catch; the process ends with
    // its text on the error output.
    EXPECT_DEATH({ Stream s([](const std::wstring&) { throw std::runtime_error("put failed"); }); },
                 "put failed");
}
