/*
 * Checks small encoding helpers against fixed results: Base64, the seeded random generator, gzip
 * compression of files, and bounded string copies. Expected values are literal wherever the exact
 * output matters, while round trips cover longer data. Compressed files are unpacked by a separate
 * test helper, so the compressor is not judged by its own reading.
 */
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport/ErrorText.h"
#include "Utils/Base64.h"
#include "Utils/CompressedFile.h"
#include "Utils/CopyStringToBuffer.h"
#include "Utils/Random.h"
#include "Utils/StringUtils.h"
#include "GunzipHelper.h"
#include "UtilsTestHelpers.h"

namespace
{
    // An empty array is answered without asking for its data pointer.
    std::string Bytes(const Utils::ByteArray& a)
    {
        return a.Size() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(a.GetData()), a.Size());
    }

    std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
}

TEST(Base64Test, Encode)
{
    EXPECT_EQ(Utils::Base64::Encode("", 0), "");
    EXPECT_EQ(Utils::Base64::Encode("abc", 3), "YWJj");
    EXPECT_EQ(Utils::Base64::Encode("ab", 2), "YWI=");
    EXPECT_EQ(Utils::Base64::Encode("a", 1), "YQ==");
    // The bits regroup as 62, 63, 60 and 0, which reach the last two characters of the alphabet,
    // '+' and '/'.
    const unsigned char high[] = {0xFB, 0xFF, 0x00};
    EXPECT_EQ(Utils::Base64::Encode(high, 3), "+/8A");
    EXPECT_EQ(Utils::base64_chars.size(), 64u);
}

TEST(Base64Test, DecodeStopsAtPaddingOrAForeignCharacter)
{
    struct Case
    {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"QUJD", "ABC"},
        {"QUJD=garbage", "ABC"},
        {"QUJD!QUJD", "ABC"},
        {"QUJDR", "ABC"},      // a lone fifth character gives nothing
        {"QUJDRA", "ABCD"},
        {"QUJDREU", "ABCDE"},
        {"YQ==", "a"},
        {"", ""},
        {"=QUJD", ""},
        {"+/8A", std::string("\xFB\xFF\x00", 3)},
    };
    for (const Case& c : cases)
    {
        const Utils::ByteArray a = Utils::Base64::Decode(c.text);
        EXPECT_FALSE(a.IsNull()) << c.text;
        EXPECT_EQ(Bytes(a), c.bytes) << c.text;
        // Capacity follows the text length, not the decoded length: "YQ==" reserves 3 bytes for
        // one, and "QUJD=garbage" reserves 9 for three.
        EXPECT_EQ(a.Capacity(), c.text.size() * 3 / 4) << c.text;
    }
}

TEST(Base64Test, RoundTripOfAllByteValues)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // The lengths run 0, 37, 74 up to 222. As 37 leaves 1 when divided by 3, they cover all three
    // padding forms.
    for (std::size_t len = 0; len <= all.size(); len += 37)
    {
        const std::string part = all.substr(0, len);
        EXPECT_EQ(Bytes(Utils::Base64::Decode(Utils::Base64::Encode(part.data(), static_cast<unsigned>(len)))), part);
    }
}

TEST(RandomTest, SequenceOfTheDefaultSeed)
{
    // The default seed is 1, and its first step gives state 134775814. Scaling that to a range of
    // 100 and dropping 32 bits gives 3.
    Utils::Random r;
    EXPECT_EQ(r.Next(100), 3u);
    EXPECT_EQ(r.Next(100), 86u);
    EXPECT_EQ(r.Next(100), 20u);
    // With the widest range the result is nearly the state itself: 134775814 * 4294967295 / 2^32
    // rounds down to 134775813.
    EXPECT_EQ(Utils::Random().Next(4294967295u), 134775813u);

    EXPECT_EQ(Utils::Random().RandomString(8, ""), "8Yp7lJfX");
}

TEST(RandomTest, BytesAreTheTopOfTheState)
{
    Utils::Random zero(0);
    EXPECT_EQ(zero.NextByte(), 0);  // state 1
    // From state 1 the next is 134775814, whose top byte is 8.
    EXPECT_EQ(zero.NextByte(), 134775814u >> 24);
    Utils::Random r;
    Utils::Random same = Utils::Random().SetSeed(1);
    EXPECT_EQ(r.NextByte(), same.NextByte());
}

TEST(RandomTest, SelfTestPassesAndNamesTheCheckForGeneratorsApart)
{
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] { Utils::Random::Test(); }), "<none>");
    // Seeds 0 and 1 give the first bytes 0 and 8, so the comparison of the two generators must
    // fail.
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] { Utils::Random::Test(Utils::Random(0), Utils::Random(1)); }),
              "normal.NextByte() == withChain.NextByte()");
}

TEST(RandomTest, EdgeDraws)
{
    Utils::Random a, b;
    EXPECT_EQ(a.Next(0), 0u);
    b.Next(7);
    // Each generator has made one draw, so they agree again only if the zero range also used one
    // up.
    EXPECT_EQ(a.Next(1000), b.Next(1000));  // Next(0) advanced the seed too
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.Next(1), 0u);

    Utils::Random c(42), d(42);
    EXPECT_EQ(c.RandomString(0, "xyz"), "");
    // Such a wide range shows almost the whole state, so one extra draw would hardly go unnoticed.
    EXPECT_EQ(c.Next(1u << 31), d.Next(1u << 31));  // the empty string drew nothing
    EXPECT_EQ(c.RandomString(5, "z"), "zzzzz");
    EXPECT_EQ(c.RandomString(-3, ""), "");
}

TEST(CompressedFileTest, WritesAStandardGzipMember)
{
    UtilsTest::TempDir dir;
    std::string source;
    for (int i = 0; i < 20000; ++i)
        source += static_cast<char>('a' + i % 7) + std::to_string(i);
    // The temporary stream closes at the end of the statement, so the data is on disk before
    // compression starts.
    std::ofstream(dir / "src.bin", std::ios::binary) << source;
    // The old content is longer than the source, so a file that was merely overwritten would keep
    // a tail of 'x'.
    std::ofstream(dir / "dst.gz", std::ios::binary) << std::string(200000, 'x');  // truncated

    Utils::CompressedFile file(Utils::Utf8ToWstring(dir / "src.bin"), Utils::Utf8ToWstring(dir / "dst.gz"));
    ASSERT_TRUE(file.MakeDest(true));
    const std::string gz = Read(dir / "dst.gz");
    // A gzip member has a 10-byte header and an 8-byte trailer, so anything useful is longer than
    // 18.
    ASSERT_GT(gz.size(), 18u);
    EXPECT_EQ(gz.substr(0, 3), "\x1f\x8b\x08");
    EXPECT_EQ(gz.substr(3, 5), std::string(5, '\0'));  // no name or comment flags, time 0
    EXPECT_LT(gz.size(), source.size());
    EXPECT_EQ(UtilsTest::Gunzip(gz), source);
}

TEST(CompressedFileTest, EmptySourceAndFilesThatCannotBeOpened)
{
    UtilsTest::TempDir dir;
    std::ofstream(dir / "empty", std::ios::binary);
    EXPECT_TRUE(Utils::CompressedFile(Utils::Utf8ToWstring(dir / "empty"), Utils::Utf8ToWstring(dir / "e.gz")).MakeDest(false));
    EXPECT_EQ(UtilsTest::Gunzip(Read(dir / "e.gz")), "");

    EXPECT_FALSE(Utils::CompressedFile(Utils::Utf8ToWstring(dir / "missing"), Utils::Utf8ToWstring(dir / "m.gz")).MakeDest(false));
    EXPECT_FALSE(Utils::CompressedFile(Utils::Utf8ToWstring(dir / "empty"), Utils::Utf8ToWstring(dir / "no/dir/x.gz")).MakeDest(false));
}

TEST(CopyStringToBufferTest, BoundedCopies)
{
    char buf[8];
    // The filler shows exactly which characters the copy touches.
    std::memset(buf, '#', sizeof(buf));
    EXPECT_FALSE(Utils::CopyStringToBuffer(buf, "hello", 1));
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], '#');

    std::memset(buf, '#', sizeof(buf));
    EXPECT_FALSE(Utils::CopyStringToBuffer(buf, "hello", 6));  // exactly buffSize - 1: still false
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(buf[6], '#');

    std::memset(buf, '#', sizeof(buf));
    // True means the text is shorter than buffSize - 1: for size 6, "hi" with 2 characters passes,
    // while "hello" with 5 fails although it fits whole.
    EXPECT_TRUE(Utils::CopyStringToBuffer(buf, "hi", 6));
    EXPECT_EQ(std::string(buf, 6), std::string("hi\0\0\0#", 6));  // padded up to buffSize - 1

    std::memset(buf, '#', sizeof(buf));
    EXPECT_FALSE(Utils::CopyStringToBuffer(buf, "truncated", 4));
    EXPECT_STREQ(buf, "tru");

    wchar_t wbuf[4];
    EXPECT_TRUE(Utils::CopyStringToBuffer(wbuf, L"ab", 4));
    EXPECT_STREQ(wbuf, L"ab");
    EXPECT_FALSE(Utils::CopyStringToBuffer(wbuf, L"abcd", 4));
    EXPECT_STREQ(wbuf, L"abc");
}

TEST(CopyStringToBufferDeathTest, ZeroSizedBufferIsFatal)
{
    char c = 'x';
    // Size 0 leaves no room even for the terminator.
    EXPECT_DEATH(Utils::CopyStringToBuffer(&c, "a", 0), UtilsTest::AssertText("buffSize >= 1"));
    wchar_t w = L'x';
    EXPECT_DEATH(Utils::CopyStringToBuffer(&w, L"a", 0), UtilsTest::AssertText("buffSize >= 1"));
}
