/*
 * Compresses and inflates strings through the two gzip utilities and compares the results, the
 * truncation flag and the exact error texts. The output is also read back with plain zlib, so a
 * fault shared by both utilities cannot hide in a round trip. Damaged, cut, oversized and trailing
 * input each get their own test.
 */
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Utils/Gzip.h"
#include "ZipTestHelpers.h"

namespace
{
    // The largest possible size, so the output limit plays no part in tests that are not about it.
    const std::size_t c_noCap = SIZE_MAX;

    std::string ErrorOf(const std::function<void ()>& f)
    {
        try
        {
            f();
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "<none>";
    }

    std::string ZlibWrapped(const std::string& data)
    {
        // compressBound() gives the worst-case size, so compress() has enough room; it then writes
        // the real length into size, to which the string is cut.
        uLongf size = compressBound(static_cast<uLong>(data.size()));
        std::string out(size, '\0');
        compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uLong>(data.size()));
        out.resize(size);
        return out;
    }

    // Mixes noise, which packs badly, with a long run that packs well, and ends in a tail that
    // would be missing if the last bytes were lost.
    const std::string c_text = ZipTest::Noise(50000) + std::string(200000, 'a') + "tail";
}

TEST(GzipTest, RoundTripsAtEveryLevel)
{
    // -1 selects zlib's default level and 0 stores without compressing.
    for (int level = -1; level <= 9; ++level)
    {
        for (const std::string& s : {std::string(), std::string("x"), c_text})
        {
            // Starts as the wrong answer, so the check below also proves that the call writes the
            // flag.
            bool truncated = true;
            EXPECT_EQ(Utils::decompress_gzip(Utils::compress_gzip(s, level), c_noCap, &truncated), s) << level;
            EXPECT_FALSE(truncated);
        }
    }
}

TEST(GzipTest, OutputIsGzipThatZlibReads)
{
    const std::string packed = Utils::compress_gzip(c_text, 6);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8B);

    z_stream zs{};
    // Adding 16 to the window bits makes zlib accept a gzip header only.
    ASSERT_EQ(inflateInit2(&zs, 16 + MAX_WBITS), Z_OK);
    std::string out(c_text.size(), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    zs.avail_in = static_cast<uInt>(packed.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    // The buffer is exactly as long as the text, so a single Z_FINISH call must reach the end of
    // the stream.
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    inflateEnd(&zs);
    EXPECT_EQ(out, c_text);
}

TEST(GzipTest, LevelsOutsideTheRangeAreRefused)
{
    for (int level : {-2, 10, 100})
        EXPECT_EQ(ErrorOf([&]() { Utils::compress_gzip("abc", level); }), "deflateInit2 failed while compressing.");
}

TEST(GzipTest, DecompressionRefusesWhatIsNotGzip)
{
    // Valid deflate data in the zlib wrapper, so only the header is wrong; -3 is Z_DATA_ERROR.
    const std::string zlibWrapped = ZlibWrapped("some text");
    EXPECT_EQ(ErrorOf([&]() { Utils::decompress_gzip(zlibWrapped, c_noCap); }),
              "Exception during zlib decompression: (-3) incorrect header check");
    // Keeps the 10-byte header and two bytes of data, so the fault lies past the header. The
    // detail text depends on the noise, so rfind at position 0 compares the prefix alone.
    const std::string broken = Utils::compress_gzip(c_text, 6).substr(0, 12) + ZipTest::Noise(100);
    EXPECT_EQ(ErrorOf([&]() { Utils::decompress_gzip(broken, c_noCap); }).rfind("Exception during zlib decompression: (-3) ", 0),
              0u);
}

TEST(GzipTest, TruncatedInputGivesWhatCameSoFarAndSaysSo)
{
    const std::string packed = Utils::compress_gzip(c_text, 9);
    bool truncated = false;
    const std::string half = Utils::decompress_gzip(packed.substr(0, packed.size() / 2), c_noCap, &truncated);
    EXPECT_TRUE(truncated);
    EXPECT_FALSE(half.empty());
    EXPECT_LT(half.size(), c_text.size());
    EXPECT_EQ(half, c_text.substr(0, half.size()));

    // Everything but the trailer: all data, and still cut.
    EXPECT_EQ(Utils::decompress_gzip(packed.substr(0, packed.size() - 1), c_noCap, &truncated), c_text);
    EXPECT_TRUE(truncated);

    // Empty input is no error but counts as cut, since no end of stream was seen.
    EXPECT_EQ(Utils::decompress_gzip("", c_noCap, &truncated), "");
    EXPECT_TRUE(truncated);
}

TEST(GzipTest, BytesAfterTheStreamAreIgnored)
{
    bool truncated = true;
    EXPECT_EQ(Utils::decompress_gzip(Utils::compress_gzip("abc", -1) + "trailing junk", c_noCap, &truncated), "abc");
    EXPECT_FALSE(truncated);
}

TEST(GzipTest, OutputCapStopsABomb)
{
    // 20 MiB of zeros pack into under 64 KiB, while the limit of 1 MiB is the 1048576 in the
    // message.
    const std::string bomb = Utils::compress_gzip(std::string(20 * 1024 * 1024, '\0'), 9);
    ASSERT_LT(bomb.size(), 64u * 1024);
    EXPECT_EQ(ErrorOf([&]() { Utils::decompress_gzip(bomb, 1024 * 1024); }),
              "Exception during zlib decompression: output over the limit of 1048576 bytes");

    // Exactly the cap is allowed; one byte less is not.
    const std::string packed = Utils::compress_gzip(c_text, 1);
    EXPECT_EQ(Utils::decompress_gzip(packed, c_text.size()), c_text);
    EXPECT_NE(ErrorOf([&]() { Utils::decompress_gzip(packed, c_text.size() - 1); }), "<none>");
    // A limit of 0 still admits a stream that inflates to nothing.
    EXPECT_EQ(Utils::decompress_gzip(Utils::compress_gzip("", 1), 0), "");
}
