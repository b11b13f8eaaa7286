// Joining the host's data chunks into packets: whole packets up to 1600 bytes, longer ones
// passed on chunk by chunk, and every chunk outside the channel contract dropped with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "VMware/Client/ChunkJoiner.h"

using VMware::Client::ChunkJoiner;

namespace
{
    struct Chunk
    {
        std::uint32_t flags;
        std::uint32_t length;
        std::uint32_t total;
        bool nullData = false;
    };

    struct JoinCase
    {
        const char* name;
        std::vector<Chunk> chunks;
        std::vector<std::size_t> delivered;  // sizes handed on, in order
        std::vector<std::string> errors;     // one per chunk, "" when taken
    };

    const JoinCase c_cases[] = {
        {"FirstMiddleLast", {{1, 500, 1500}, {0, 500, 1500}, {2, 500, 1500}}, {1500}, {"", "", ""}},
        {"Only1600", {{3, 1600, 1600}}, {1600}, {""}},
        {"Only1", {{3, 1, 1}}, {1}, {""}},
        {"TwoPacketsInARow", {{1, 10, 20}, {2, 10, 20}, {3, 5, 5}}, {20, 5}, {"", "", ""}},
        {"FirstReplacesAnUnfinishedPacket", {{1, 10, 30}, {1, 10, 20}, {2, 10, 20}}, {20}, {"", "", ""}},
        // A last chunk before the announced total hands on what came.
        {"ShortLast", {{1, 10, 30}, {2, 10, 30}}, {20}, {"", ""}},
        {"OtherFlagBitsIgnored", {{0x13, 7, 7}}, {7}, {""}},
        // Streamed packets: every chunk goes on by itself.
        {"Streamed32K", {{1, 1600, 3300}, {0, 1600, 3300}, {2, 100, 3300}}, {1600, 1600, 100}, {"", "", ""}},
        {"StreamedSmallChunks", {{1, 10, 4000}, {0, 20, 4000}}, {10, 20}, {"", ""}},
        {"NullData", {{3, 10, 10, true}}, {}, {"null data"}},
        {"ZeroLength", {{3, 0, 10}}, {}, {"zero length"}},
        {"ZeroTotal", {{3, 10, 0}}, {}, {"zero total length"}},
        {"ChunkAbove1600", {{3, 1601, 1601}}, {}, {"chunk of 1601 bytes above 1600"}},
        {"ChunkAbove1600InAStream", {{1, 1601, 5000}}, {}, {"chunk of 1601 bytes above 1600"}},
        {"FirstLongerThanTotal", {{3, 20, 10}}, {}, {"chunks exceed their total 10"}},
        {"ChunksExceedTheirTotal", {{1, 600, 1000}, {2, 600, 1000}}, {}, {"", "chunks exceed their total 1000"}},
        {"StreamExceedsItsTotal", {{1, 1600, 2000}, {0, 1600, 2000}}, {1600}, {"", "chunks exceed their total 2000"}},
        {"MiddleWithoutFirst", {{0, 10, 100}}, {}, {"chunk without a first"}},
        {"LastWithoutFirst", {{2, 10, 100}}, {}, {"chunk without a first"}},
        {"AfterLastNoMoreMiddle", {{3, 10, 10}, {0, 10, 10}}, {10}, {"", "chunk without a first"}},
        // A bad chunk drops the unfinished packet too; the next packet is whole again.
        {"BadChunkDropsThePacket", {{1, 10, 30}, {0, 0, 30}, {2, 10, 30}, {3, 4, 4}}, {4},
         {"", "zero length", "chunk without a first", ""}},
    };

    void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

    class ChunkJoinerTest : public ::testing::TestWithParam<JoinCase>
    {
    };

    TEST_P(ChunkJoinerTest, Sequence)
    {
        const JoinCase& c = GetParam();
        ChunkJoiner joiner;
        std::vector<std::size_t> delivered;
        std::vector<std::uint8_t> handedOn;
        std::vector<std::uint8_t> taken;  // bytes of the chunks that were taken, in order
        std::uint8_t next = 0;
        for (std::size_t i = 0; i < c.chunks.size(); ++i)
        {
            const Chunk& chunk = c.chunks[i];
            std::vector<std::uint8_t> bytes(std::max<std::uint32_t>(chunk.length, 1));
            for (std::uint8_t& b : bytes)
                b = next++;
            const std::string error =
                joiner.Add(chunk.nullData ? nullptr : bytes.data(), chunk.length, chunk.total, chunk.flags,
                           [&](const Utils::ByteArray& packet) {
                               delivered.push_back(packet.Size());
                               handedOn.insert(handedOn.end(), packet.GetData(), packet.GetData() + packet.Size());
                           });
            EXPECT_EQ(c.errors.at(i), error) << "chunk " << i;
            EXPECT_LE(joiner.Stored(), 1600u);
            if (error.empty())
                taken.insert(taken.end(), bytes.begin(), bytes.begin() + chunk.length);
        }
        EXPECT_EQ(c.delivered, delivered);
        // Bytes go on in the order they came: the handed-on bytes end where the taken ones end.
        ASSERT_LE(handedOn.size(), taken.size());
        if (!handedOn.empty() && !c.delivered.empty())
        {
            EXPECT_TRUE(std::equal(handedOn.rbegin(), handedOn.rbegin() + c.delivered.back(), taken.rbegin()));
        }
    }

    INSTANTIATE_TEST_SUITE_P(Tables, ChunkJoinerTest, ::testing::ValuesIn(c_cases),
                             [](const auto& info) { return std::string(info.param.name); });

    TEST(ChunkJoinerPacketTest, PacketHoldsItsChunksInOrder)
    {
        ChunkJoiner joiner;
        std::vector<std::uint8_t> bytes(1500);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7);
        Utils::ByteArray packet;
        const auto keep = [&](const Utils::ByteArray& p) { packet = p; };
        joiner.Add(bytes.data(), 500, 1500, 1, keep);
        joiner.Add(bytes.data() + 500, 500, 1500, 0, keep);
        joiner.Add(bytes.data() + 1000, 500, 1500, 2, keep);

        ASSERT_EQ(1500u, packet.Size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), packet.GetData()));
    }

    TEST(ChunkJoinerPacketTest, HandedOnPacketNeverChangesLater)
    {
        ChunkJoiner joiner;
        Utils::ByteArray first;
        const std::uint8_t a[3] = {1, 2, 3};
        const std::uint8_t b[3] = {7, 8, 9};
        joiner.Add(a, 3, 3, 3, [&](const Utils::ByteArray& p) { first = p; });
        joiner.Add(b, 3, 6, 1, [](const Utils::ByteArray&) {});
        joiner.Add(b, 3, 6, 2, [](const Utils::ByteArray&) {});

        ASSERT_EQ(3u, first.Size());
        EXPECT_EQ(1, first[0]);
        EXPECT_EQ(3, first[2]);
    }

    // Packets that come whole in one chunk reuse the buffers of packets every receiver has let go
    // of, and only those: a packet still held keeps its bytes while many more come.
    TEST(ChunkJoinerPacketTest, WholePacketsReuseOnlyBuffersNoOneHolds)
    {
        ChunkJoiner joiner;
        Utils::ByteArray packet;
        const auto keep = [&](const Utils::ByteArray& p) { packet = p; };
        const std::vector<std::uint8_t> held(1600, 1);
        joiner.Add(held.data(), 1600, 1600, 3, keep);
        const Utils::ByteArray kept = packet;
        const Platform::byte* released = nullptr;
        for (std::size_t i = 0; i < 2 * ChunkJoiner::c_reusedPackets; ++i)
        {
            const std::vector<std::uint8_t> other(100 + i, static_cast<std::uint8_t>(2 + i));
            joiner.Add(other.data(), static_cast<std::uint32_t>(other.size()), static_cast<std::uint32_t>(other.size()), 3,
                       keep);
            EXPECT_FALSE(packet.SharesBufferWith(kept));
            if (i == 0)
                released = packet.GetData();
            EXPECT_EQ(other.size(), packet.Size());
            EXPECT_EQ(other.back(), packet[packet.Size() - 1]);
        }
        EXPECT_TRUE(std::all_of(kept.GetData(), kept.GetData() + kept.Size(), [](Platform::byte b) { return b == 1; }));
        packet = Utils::ByteArray();
        // The buffers let go of come back in turn (the one held is passed over).
        std::set<const Platform::byte*> seen;
        for (std::size_t i = 0; i < ChunkJoiner::c_reusedPackets; ++i)
        {
            const std::uint8_t b = 9;
            joiner.Add(&b, 1, 1, 3, [&](const Utils::ByteArray& p) { seen.insert(p.GetData()); });
        }
        EXPECT_EQ(1u, seen.count(released));
    }

    // A whole packet keeps no more than its announced size; nothing stays after its last chunk.
    TEST(ChunkJoinerPacketTest, StoresAtMostTheAnnouncedPacket)
    {
        ChunkJoiner joiner;
        const std::vector<std::uint8_t> bytes(800, 5);
        const auto none = [](const Utils::ByteArray&) {};
        joiner.Add(bytes.data(), 800, 1600, 1, none);
        EXPECT_EQ(800u, joiner.Stored());
        EXPECT_TRUE(joiner.InPacket());
        joiner.Add(bytes.data(), 800, 1600, 2, none);
        EXPECT_EQ(0u, joiner.Stored());
        EXPECT_FALSE(joiner.InPacket());
        joiner.Add(bytes.data(), 800, 32000, 1, none);
        EXPECT_EQ(0u, joiner.Stored());
    }
}
