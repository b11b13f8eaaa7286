/*
 * Checks UpdateCRC32 against known sums, against zlib and against its own chained calls. A sum
 * starts from 0xFFFFFFFF and is passed from call to call as it is, with the last argument false;
 * the closing call passes true, which inverts all bits and gives the finished value. The lookup
 * table is recomputed bit by bit, and the library's self-test is run with the real function and
 * with one that leaves out the inversion.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "TestSupport/ErrorText.h"
#include "Utils/RawCRC32.h"
#include "Utils/RawCRC32SelfTest.h"

using Utils::UpdateCRC32;

namespace
{
    // Values wrap after 255, so longer sequences repeat 0 to 255.
    std::vector<std::uint8_t> Sequence(int n)
    {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<std::uint8_t>(i));
        return bytes;
    }
}

TEST(RawCRC32Test, PublishedCheckValues)
{
    const std::string check = "123456789";
    EXPECT_EQ(0xCBF43926u, UpdateCRC32(check.data(), 9, 0xFFFFFFFF, true));

    const auto bytes = Sequence(32);
    // The two results for the same bytes are bitwise complements: 0x6ED98175 ^ 0xFFFFFFFF =
    // 0x91267E8A.
    EXPECT_EQ(0x6ED98175u, UpdateCRC32(bytes.data(), 32, 0xFFFFFFFF, false));
    EXPECT_EQ(0x91267E8Au, UpdateCRC32(bytes.data(), 32, 0xFFFFFFFF, true));
}

TEST(RawCRC32Test, NothingToAddReturnsTheRunningValue)
{
    // A size of zero or less adds no bytes, but the final inversion is still applied when asked
    // for. An empty input therefore sums to 0, the inverse of the starting value.
    for (int size : {0, -1, -100})
    {
        // data is not read: null is fine
        EXPECT_EQ(0x12345678u, UpdateCRC32(nullptr, size, 0x12345678, false)) << size;
        EXPECT_EQ(0x12345678u ^ 0xFFFFFFFFu, UpdateCRC32(nullptr, size, 0x12345678, true)) << size;
    }
    EXPECT_EQ(0u, UpdateCRC32("", 0, 0xFFFFFFFF, true));
}

TEST(RawCRC32Test, ChainedPiecesEqualOneCall)
{
    const auto bytes = Sequence(300);
    const unsigned int whole = UpdateCRC32(bytes.data(), 300, 0xFFFFFFFF, true);
    // Splits at 0 and at 300 leave one piece empty, so the chain must also hold across a call that
    // adds nothing.
    for (int split = 0; split <= 300; ++split)
    {
        const unsigned int head = UpdateCRC32(bytes.data(), split, 0xFFFFFFFF, false);
        ASSERT_EQ(whole, UpdateCRC32(bytes.data() + split, 300 - split, head, true)) << split;
    }
    unsigned int running = 0xFFFFFFFF;
    for (int i = 0; i < 300; ++i)
        running = UpdateCRC32(&bytes[i], 1, running, false);
    // The byte-by-byte loop never asks for the inversion, so it is done here by hand.
    EXPECT_EQ(whole, running ^ 0xFFFFFFFFu);
}

// zlib is the reference: every length up to past the library's widest blocks, from every
// alignment, whole and continued from a running value.
TEST(RawCRC32Test, AgreesWithZlib)
{
    // The highest offset and size need 15 + 2048 = 2063 bytes, which 2100 covers; raising either
    // limit means a longer sequence.
    const auto bytes = Sequence(2100);
    for (int offset = 0; offset < 16; ++offset)
    {
        for (int size = 0; size <= 2048; size += (size < 300 ? 1 : 37))
        {
            const unsigned char* p = bytes.data() + offset;
            const auto expected = static_cast<unsigned int>(::crc32(0L, p, static_cast<uInt>(size)));
            ASSERT_EQ(expected, UpdateCRC32(p, size, 0xFFFFFFFF, true)) << offset << " " << size;

            const int split = size / 3;
            const unsigned int head = UpdateCRC32(p, split, 0xFFFFFFFF, false);
            ASSERT_EQ(expected, UpdateCRC32(p + split, size - split, head, true)) << offset << " " << size;
            // zlib starts from 0 and inverts inside its own function, so its value for the head
            // equals the running value here with all bits flipped.
            const auto zlibHead = static_cast<unsigned int>(::crc32(0L, p, static_cast<uInt>(split)));
            ASSERT_EQ(zlibHead, head ^ 0xFFFFFFFFu) << offset << " " << size;
        }
    }
}

TEST(RawCRC32Test, TableIsTheStandardOne)
{
    const std::uint32_t* table = Utils::CRC32Table();
    EXPECT_EQ(0u, table[0]);
    EXPECT_EQ(0x77073096u, table[1]);
    // Entry 128 has just its top bit set: seven shifts bring it down to 1, and the eighth step
    // leaves the polynomial itself.
    EXPECT_EQ(0xEDB88320u, table[128]);
    EXPECT_EQ(0x2D02EF8Du, table[255]);
    // Entry i is the remainder of the single byte i (least-significant bit first, 0xEDB88320).
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        ASSERT_EQ(c, table[i]) << i;
    }
}

TEST(RawCRC32SelfTest, PassesAndNamesTheCheckForAWrongSum)
{
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] { Utils::TestRawCrc32(); }), "<none>");
    // Without the final inversion the sum of the 32 bytes is 0x6ED98175.
    const Utils::Crc32Fn notInverted = [](const void* data, int size, unsigned int crc, bool) {
        return UpdateCRC32(data, size, crc, false);
    };
    // The exception text names the comparison that failed, so a wrong sum can be traced to its
    // check.
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([&] { Utils::TestRawCrc32(notInverted); }), "rawCrc == 0x91267e8a");
}
