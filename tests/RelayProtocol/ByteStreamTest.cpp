// The seeded byte stream both ends of a relay test compute: the same bytes however the stream is
// cut into pieces, a check that finds the first byte that differs and advances past all it was
// given, and streams of different seeds that differ.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "RelayFrames.h"

namespace
{
    std::vector<std::uint8_t> Bytes(std::uint64_t seed, std::size_t size)
    {
        std::vector<std::uint8_t> out(size);
        Relay::ByteStream(seed).Fill(out.data(), out.size());
        return out;
    }

    TEST(ByteStream, PiecesOfAnySizeGiveTheSameBytes)
    {
        const std::vector<std::uint8_t> whole = Bytes(7, 20000);
        const std::vector<std::vector<std::size_t>> cuts = {{1, 2, 3, 5, 8, 13}, {7, 4096, 9}, {8, 8, 16}, {4097}, {3, 5000}};
        for (const std::vector<std::size_t>& cut : cuts)
        {
            Relay::ByteStream stream(7);
            std::vector<std::uint8_t> pieces;
            for (std::size_t i = 0; pieces.size() < whole.size(); ++i)
            {
                const std::size_t n = std::min(cut[i % cut.size()], whole.size() - pieces.size());
                std::vector<std::uint8_t> piece(n);
                stream.Fill(piece.data(), n);
                pieces.insert(pieces.end(), piece.begin(), piece.end());
            }
            EXPECT_EQ(pieces, whole) << "first piece " << cut[0];
        }
    }

    TEST(ByteStream, CheckFindsTheFirstDifferenceAndAdvancesPastAll)
    {
        for (const std::size_t at : {std::size_t(0), std::size_t(5), std::size_t(4095), std::size_t(4096), std::size_t(9999)})
        {
            std::vector<std::uint8_t> data = Bytes(3, 12000);
            data[at] ^= 0x40;
            data[at + 1] ^= 0x01;  // a second difference after the first changes nothing
            Relay::ByteStream check(3);
            EXPECT_EQ(check.Check(data.data(), 11000), at);
            // The stream moved past all 11000 bytes, matching or not.
            EXPECT_EQ(check.Check(data.data() + 11000, 1000), 1000u) << at;
        }
        const std::vector<std::uint8_t> good = Bytes(3, 9000);
        EXPECT_EQ(Relay::ByteStream(3).Check(good.data(), good.size()), good.size());
    }

    TEST(ByteStream, NearbySeedsShareNoWords)
    {
        // Successive transfer rounds use successive seeds: no word of one stream may turn up in the
        // next, or a late or repeated piece of the last round could pass for this one.
        std::unordered_set<std::uint64_t> words;
        for (const std::uint64_t seed : {41, 42, 43})
        {
            const std::vector<std::uint8_t> bytes = Bytes(seed, 64 * 1024);
            for (std::size_t i = 0; i < bytes.size(); i += 8)
            {
                std::uint64_t word = 0;
                std::memcpy(&word, bytes.data() + i, 8);
                ASSERT_TRUE(words.insert(word).second) << "seed " << seed << ", offset " << i;
            }
        }
        EXPECT_NE(Bytes(0, 64), Bytes(1, 64));
    }
}
