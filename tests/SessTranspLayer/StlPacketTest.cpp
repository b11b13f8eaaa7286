// The packet's wire form and the stream parser: the reference vector, resynchronisation after
// junk and damage, packets split over chunks, several packets in one chunk, linear buffering.
#include <gtest/gtest.h>

#include <zlib.h>

#include "SessTranspLayer/StlPacket.h"
#include "SessTranspLayer/StlPacketSerializer.h"
#include "StlTestHelpers.h"

using namespace SessTranspLayer;
using StlTest::Bytes;
using StlTest::Concat;
using StlTest::Filled;
using StlTest::Hex;
using StlTest::Slice;
using StlTest::Wire;

namespace
{
    const std::vector<unsigned char> c_vector = {
        0x45, 0x00, 0x6f, 0xa9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x07, 0x00, 0x01,
        0x00, 0x06, 0x00, 0x00, 0x00, 0x03, 0x35, 0x24, 0x41, 0xc2, 0xa0, 0x5c, 0xc9, 0x27, 0x61, 0x62, 0x63};

    Utils::ByteArray Abc() { return Utils::ByteArray(std::string("abc")); }

    // Header bytes with a correct header CRC after the given fields were changed.
    Utils::ByteArray Resealed(Utils::ByteArray packet)
    {
        Platform::byte* p = packet.GetDataForWrite();
        const std::uint32_t crc = StlPacket::Crc32(p, 28);
        p[28] = static_cast<Platform::byte>(crc >> 24);
        p[29] = static_cast<Platform::byte>(crc >> 16);
        p[30] = static_cast<Platform::byte>(crc >> 8);
        p[31] = static_cast<Platform::byte>(crc);
        return packet;
    }

    void ExpectVectorPacket(const StlPacket& p)
    {
        EXPECT_EQ(StlPacket::c_magic, p.m_magic);
        EXPECT_EQ(5u, p.m_srcId);
        EXPECT_EQ(7u, p.m_sessionId);
        EXPECT_EQ(1u, p.m_num);
        EXPECT_EQ(StlCmd::cmdData, p.m_cmd);
        EXPECT_EQ(3u, p.m_dataSize);
        EXPECT_EQ(0x352441C2u, p.m_dataCrc);
        EXPECT_EQ(0xA05CC927u, p.m_headerCrc);
        EXPECT_EQ(Hex(Abc()), Hex(p.m_data));
    }
}

TEST(StlPacketTest, ReferenceVectorSerialisesByteForByteAndParsesBack)
{
    const StlPacket packet(5, 7, 1, StlCmd::cmdData, Abc());
    EXPECT_EQ(0u, packet.m_headerCrc);
    EXPECT_EQ(static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>("abc"), 3)), packet.m_dataCrc);

    const Utils::ByteArray wire = StlPacketSerializer::Serialize(packet);
    EXPECT_EQ(Hex(Bytes(c_vector)), Hex(wire));

    StlPacketSerializer parser;
    ParseResult r = parser.ProcessData(wire);
    ASSERT_TRUE(r.m_packet);
    EXPECT_EQ(0u, r.m_dropped);
    ExpectVectorPacket(*r.m_packet);
    EXPECT_FALSE(r.m_packet->m_data.SharesBufferWith(wire));  // a copy of its own
    EXPECT_EQ(0u, parser.Pending());
}

TEST(StlPacketTest, SerialisingFieldsIntoABufferWritesThePacketsBytes)
{
    const Utils::ByteArray cases[] = {Abc(), Utils::ByteArray(), Filled(1568, 0x5a)};
    for (const Utils::ByteArray& data : cases)
    {
        const StlCmd::EnumType cmd = data.IsEmpty() ? StlCmd::cmdPing : StlCmd::cmdData;
        Utils::ByteArray out(2000);
        out.Resize(StlPacket::c_headerSize + data.Size());
        StlPacketSerializer::Serialize(out, 5, 7, 1, static_cast<std::uint16_t>(cmd), data);
        EXPECT_EQ(Hex(StlPacketSerializer::Serialize(StlPacket(5, 7, 1, cmd, data))), Hex(out)) << data.Size();
    }
    EXPECT_EQ(Hex(Bytes(c_vector)), Hex(StlPacketSerializer::Serialize(StlPacket(5, 7, 1, StlCmd::cmdData, Abc()))));
}

TEST(StlPacketDeathTest, SerialisingIntoABufferOfTheWrongSizeOrSharedIsFatal)
{
    const char* text = "out.Size\\(\\) == c_headerSize \\+ data.Size\\(\\) && !out.IsShared\\(\\)";
    Utils::ByteArray small(40);
    small.Resize(34);
    EXPECT_DEATH(StlPacketSerializer::Serialize(small, 1, 2, 3, StlCmd::cmdData, Abc()), text);
    Utils::ByteArray shared(35);
    shared.Resize(35);
    const Utils::ByteArray other = shared;
    EXPECT_DEATH(StlPacketSerializer::Serialize(shared, 1, 2, 3, StlCmd::cmdData, Abc()), text);
}

TEST(StlPacketTest, ConstructorSharesTheDataAndEmptyDataCarriesNoCrc)
{
    const Utils::ByteArray data = Filled(100, 0x33);
    const StlPacket withData(1, 2, 3, StlCmd::cmdData, data);
    EXPECT_TRUE(withData.m_data.SharesBufferWith(data));
    EXPECT_EQ(100u, withData.m_dataSize);

    const StlPacket empty(1, 2, 3, StlCmd::cmdPing, Utils::ByteArray());
    EXPECT_EQ(0u, empty.m_dataSize);
    EXPECT_EQ(0u, empty.m_dataCrc);
    EXPECT_EQ(32u, StlPacketSerializer::Serialize(empty).Size());
}

TEST(StlPacketTest, LogTextNamesTheCommandOrSaysItCannotResolveIt)
{
    EXPECT_EQ("Cmd:cmdData, SessionId:7, num:1, sz:3", StlPacket(5, 7, 1, StlCmd::cmdData, Abc()).ToLogString());

    Utils::ByteArray wire = Wire(5, 7, 1, StlCmd::cmdPing);
    wire.GetDataForWrite()[19] = 9;  // command 9
    StlPacketSerializer parser;
    ParseResult r = parser.ProcessData(Resealed(wire));
    ASSERT_TRUE(r.m_packet);
    EXPECT_EQ(9u, r.m_packet->m_cmd);
    EXPECT_EQ("Cmd:9(Can`t resolve), SessionId:7, num:1, sz:0", r.m_packet->ToLogString());
}

TEST(StlPacketTest, MagicStrIsTheFourMagicBytes)
{
    EXPECT_EQ("45 00 6f a9", Hex(RecvParser::MagicStr()));
    EXPECT_TRUE(RecvParser::MagicStr().SharesBufferWith(RecvParser::MagicStr()));
}

// ---- parser: one chunk at a time ----------------------------------------------------------------

namespace
{
    struct Step
    {
        std::vector<unsigned char> chunk;  // empty: the reference packet
        bool packet;
        std::size_t dropped;
    };

    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };

    std::vector<unsigned char> Part(std::size_t from, std::size_t to)
    {
        return {c_vector.begin() + static_cast<std::ptrdiff_t>(from), c_vector.begin() + static_cast<std::ptrdiff_t>(to)};
    }

    std::vector<unsigned char> Cat(std::vector<unsigned char> a, const std::vector<unsigned char>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    std::vector<Case> ChunkCases()
    {
        return {
            {"one byte waits", {{{0x45}, false, 0}}},
            {"three bytes wait", {{{1, 2, 3}, false, 0}}},
            {"ten bytes without magic keep three", {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false, 7}}},
            {"magic split over two chunks", {{{1, 2, 3, 0x45, 0x00}, false, 2}, {Part(2, 35), true, 1}}},
            {"five foreign bytes before a packet", {{Cat({1, 2, 3, 4, 5}, c_vector), true, 5}}},
            {"packet in a 20-byte chunk and the rest", {{Part(0, 20), false, 0}, {Part(20, 35), true, 0}}},
            {"header complete, data missing", {{Part(0, 33), false, 0}, {Part(33, 35), true, 0}}},
            {"three junk bytes kept then completed into junk", {{{9, 9, 9, 9, 9}, false, 2}, {{9, 9}, false, 2}}},
        };
    }
}

class StlParserChunkTest : public ::testing::TestWithParam<Case> {};

TEST_P(StlParserChunkTest, PacketAndDroppedCountPerCall)
{
    StlPacketSerializer parser;
    int index = 0;
    for (const Step& step : GetParam().steps)
    {
        ParseResult r = parser.ProcessData(Bytes(step.chunk));
        EXPECT_EQ(step.packet, static_cast<bool>(r.m_packet)) << "step " << index;
        EXPECT_EQ(step.dropped, r.m_dropped) << "step " << index;
        if (r.m_packet)
            ExpectVectorPacket(*r.m_packet);
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(Chunks, StlParserChunkTest, ::testing::ValuesIn(ChunkCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

namespace
{
    // Feeds the reference packet cut at the given offsets (ascending, inside the packet): only the
    // last piece completes it, nothing is dropped and nothing stays behind.
    void ExpectWholePacketFromPieces(const std::vector<std::size_t>& cuts)
    {
        std::vector<std::size_t> bounds = {0};
        bounds.insert(bounds.end(), cuts.begin(), cuts.end());
        bounds.push_back(c_vector.size());
        StlPacketSerializer parser;
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        {
            const bool last = i + 2 == bounds.size();
            ParseResult r = parser.ProcessData(Bytes(Part(bounds[i], bounds[i + 1])));
            EXPECT_EQ(0u, r.m_dropped) << "piece " << i;
            ASSERT_EQ(last, static_cast<bool>(r.m_packet)) << "piece " << i;
            if (last)
                ExpectVectorPacket(*r.m_packet);
        }
        EXPECT_EQ(0u, parser.Pending());
    }
}

TEST(StlParserTest, ReferencePacketCutAtEveryPointAndEveryPairOfPoints)
{
    for (std::size_t cut = 1; cut < c_vector.size(); ++cut)
    {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ExpectWholePacketFromPieces({cut});
    }
    for (std::size_t first = 1; first < c_vector.size(); ++first)
    {
        for (std::size_t second = first + 1; second < c_vector.size(); ++second)
        {
            SCOPED_TRACE("cuts at " + std::to_string(first) + " and " + std::to_string(second));
            ExpectWholePacketFromPieces({first, second});
        }
    }
}

TEST(StlParserTest, BadHeaderCrcCostsOneBytePerCandidateAndTheSearchGoesOnInTheSameCall)
{
    Utils::ByteArray bad = Bytes(c_vector);
    bad.GetDataForWrite()[31] ^= 0x01;  // header CRC field wrong
    // The bad candidate costs one byte; its other 34 bytes hold no magic and are dropped up to the
    // real packet's magic, which the search finds in the same call.
    StlPacketSerializer parser;
    ParseResult r = parser.ProcessData(Concat({bad, Bytes(c_vector)}));
    ASSERT_TRUE(r.m_packet);
    ExpectVectorPacket(*r.m_packet);
    EXPECT_EQ(35u, r.m_dropped);
}

TEST(StlParserTest, WrongDataCrcIsNotReturnedAndItsBytesAreSearchedAgain)
{
    Utils::ByteArray bad = Bytes(c_vector);
    bad.GetDataForWrite()[34] ^= 0xFF;  // a data byte
    StlPacketSerializer parser;
    ParseResult r = parser.ProcessData(bad);
    EXPECT_FALSE(r.m_packet);
    EXPECT_EQ(32u, r.m_dropped);  // one byte for the candidate, then all but the last three
    EXPECT_EQ(3u, parser.Pending());

    // A packet hidden inside the data of a damaged one is found.
    const Utils::ByteArray inner = Wire(9, 9, 9, StlCmd::cmdPing);
    Utils::ByteArray outer = Wire(1, 1, 1, StlCmd::cmdData, Concat({Filled(4, 0), inner}));
    outer.GetDataForWrite()[32] ^= 0xFF;
    StlPacketSerializer parser2;
    r = parser2.ProcessData(outer);
    ASSERT_TRUE(r.m_packet);
    EXPECT_EQ(StlCmd::cmdPing, r.m_packet->m_cmd);
    EXPECT_EQ(36u, r.m_dropped);
}

TEST(StlParserTest, NoDataMeansCompleteAfterThirtyTwoBytesWhateverTheDataCrcField)
{
    Utils::ByteArray wire = Wire(5, 7, 2, StlCmd::cmdPong);
    wire.GetDataForWrite()[24] = 0x77;  // data CRC field: ignored for n = 0
    StlPacketSerializer parser;
    ParseResult r = parser.ProcessData(Resealed(wire));
    ASSERT_TRUE(r.m_packet);
    EXPECT_EQ(0x77000000u, r.m_packet->m_dataCrc);
    EXPECT_EQ(0u, r.m_packet->m_data.Size());
}

TEST(StlParserTest, SeveralPacketsInOneChunkComeOneByOneWithParseNext)
{
    const Utils::ByteArray chunk =
        Concat({Wire(1, 2, 0, StlCmd::cmdPing), Bytes(c_vector), Wire(1, 2, 2, StlCmd::cmdData, Filled(500, 1)),
                Slice(Bytes(c_vector), 0, 10)});
    StlPacketSerializer parser;
    ParseResult r = parser.ProcessData(chunk);
    ASSERT_TRUE(r.m_packet);
    EXPECT_EQ(StlCmd::cmdPing, r.m_packet->m_cmd);
    r = parser.ParseNext();
    ASSERT_TRUE(r.m_packet);
    ExpectVectorPacket(*r.m_packet);
    r = parser.ParseNext();
    ASSERT_TRUE(r.m_packet);
    EXPECT_EQ(500u, r.m_packet->m_data.Size());
    r = parser.ParseNext();
    EXPECT_FALSE(r.m_packet);
    EXPECT_EQ(0u, r.m_dropped);
    EXPECT_EQ(10u, parser.Pending());

    r = parser.ProcessData(Slice(Bytes(c_vector), 10, 25));
    ASSERT_TRUE(r.m_packet);
    ExpectVectorPacket(*r.m_packet);
}

TEST(StlParserTest, ResetForgetsAPartialPacket)
{
    StlPacketSerializer parser;
    EXPECT_FALSE(parser.ProcessData(Bytes(Part(0, 30))).m_packet);
    parser.Reset();
    EXPECT_EQ(0u, parser.Pending());
    ParseResult r = parser.ProcessData(Bytes(c_vector));
    ASSERT_TRUE(r.m_packet);
    EXPECT_EQ(0u, r.m_dropped);
}

namespace
{
    // A packet whose header announces 'size' data bytes (with a correct header CRC) and carries none.
    Utils::ByteArray Announcing(std::uint32_t size)
    {
        Utils::ByteArray wire = Wire(1, 1, 1, StlCmd::cmdData);
        Platform::byte* p = wire.GetDataForWrite();
        p[20] = static_cast<Platform::byte>(size >> 24);
        p[21] = static_cast<Platform::byte>(size >> 16);
        p[22] = static_cast<Platform::byte>(size >> 8);
        p[23] = static_cast<Platform::byte>(size);
        return Resealed(wire);
    }
}

TEST(StlParserTest, AnAnnouncedSizeAboveTheLimitIsDamageAndNothingWaitsForIt)
{
    StlPacketSerializer parser;  // the default limit, 1 MiB
    ParseResult r = parser.ProcessData(Concat({Announcing(0xFFFFFFF0u), Filled(4000, 0), Bytes(c_vector)}));
    ASSERT_TRUE(r.m_packet);
    ExpectVectorPacket(*r.m_packet);
    EXPECT_EQ(4032u, r.m_dropped);
    EXPECT_EQ(0u, parser.Pending());

    // At the limit a packet is waited for; one byte above it is damage.
    StlPacketSerializer small(100);
    r = small.ProcessData(Announcing(100));
    EXPECT_FALSE(r.m_packet);
    EXPECT_EQ(0u, r.m_dropped);
    EXPECT_EQ(32u, small.Pending());
    small.Reset();
    r = small.ProcessData(Announcing(101));
    EXPECT_FALSE(r.m_packet);
    EXPECT_EQ(29u, r.m_dropped);
    EXPECT_EQ(3u, small.Pending());
}

TEST(StlParserTest, CraftedHeadersWithWrongDataAreDroppedAndTheRealPacketBehindThemIsFound)
{
    // Every 32 bytes a header with a correct header CRC announcing the rest of the stream as its
    // data, with a wrong data CRC: each candidate's data overlaps all the others'.
    const std::size_t count = 2048;
    Utils::ByteArray junk;
    for (std::size_t i = 0; i < count; ++i)
        junk.Append(Announcing(static_cast<std::uint32_t>((count - i - 1) * 32 + c_vector.size())), true);
    StlPacketSerializer parser;
    ParseResult r = parser.ProcessData(Concat({junk, Bytes(c_vector)}));
    ASSERT_TRUE(r.m_packet);
    ExpectVectorPacket(*r.m_packet);
    EXPECT_EQ(junk.Size(), r.m_dropped);
}

TEST(StlParserTest, LargePacketInManyPiecesAndJunkFullOfFalseMagics)
{
    const Utils::ByteArray big = Wire(3, 4, 5, StlCmd::cmdData, Filled(1024 * 1024, 0xA5));
    StlPacketSerializer parser;
    std::size_t packets = 0;
    for (std::size_t off = 0; off < big.Size(); off += 1600)
    {
        ParseResult r = parser.ProcessData(Slice(big, off, std::min<std::size_t>(1600, big.Size() - off)));
        EXPECT_EQ(0u, r.m_dropped);
        packets += r.m_packet ? 1 : 0;
        if (r.m_packet)
        {
            EXPECT_EQ(1024u * 1024u, r.m_packet->m_data.Size());
        }
    }
    EXPECT_EQ(1u, packets);

    // Junk made only of magic words, then a real packet.
    Utils::ByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk.Append(RecvParser::MagicStr(), true);
    ParseResult r = parser.ProcessData(Concat({junk, Bytes(c_vector)}));
    ASSERT_TRUE(r.m_packet);
    ExpectVectorPacket(*r.m_packet);
    EXPECT_EQ(junk.Size(), r.m_dropped);
}

// Data that fills most of the buffer of the chunk it arrived in is a view of the chunk; smaller data, data of a
// chunk that is a view itself, and data put together from several chunks, is copied, so that it never keeps a
// large buffer alive.
TEST(StlParserTest, DataFillingItsChunkIsAViewOfItAndOtherDataACopy)
{
    StlPacketSerializer parser;
    Utils::ByteArray chunk = Wire(1, 2, 0, StlCmd::cmdData, Filled(1568, 7));
    const Platform::byte* at = chunk.GetData() + StlPacket::c_headerSize;
    ParseResult r = parser.ProcessData(chunk);
    ASSERT_TRUE(r.m_packet);
    EXPECT_EQ(at, r.m_packet->m_data.GetData());
    chunk = Utils::ByteArray();  // the view keeps the bytes
    EXPECT_EQ(Hex(Filled(1568, 7)), Hex(r.m_packet->m_data));

    // Small data in a large chunk, and a chunk of the packet alone in a much larger buffer.
    const Utils::ByteArray two = Concat({Wire(1, 2, 1, StlCmd::cmdData, Filled(100, 1)), Filled(400, 0)});
    r = parser.ProcessData(two);
    ASSERT_TRUE(r.m_packet);
    EXPECT_FALSE(r.m_packet->m_data.GetData() >= two.GetData() && r.m_packet->m_data.GetData() < two.GetData() + two.Size());
    parser.Reset();
    Utils::ByteArray roomy(1600);
    roomy.Append(Wire(1, 2, 1, StlCmd::cmdData, Filled(100, 1)), false);
    r = parser.ProcessData(roomy);
    ASSERT_TRUE(r.m_packet);
    EXPECT_EQ(Hex(Filled(100, 1)), Hex(r.m_packet->m_data));
    EXPECT_NE(roomy.GetData() + StlPacket::c_headerSize, r.m_packet->m_data.GetData());

    // A chunk that is itself a view of a larger buffer (as a socket's large read hands on): its
    // data is copied even when it fills the chunk, so that it never keeps the whole buffer alive.
    parser.Reset();
    const Utils::ByteArray large = Concat({Wire(1, 2, 1, StlCmd::cmdData, Filled(1568, 9)), Filled(60000, 0)});
    r = parser.ProcessData(large.Slice(0, 1600));
    ASSERT_TRUE(r.m_packet);
    EXPECT_EQ(Hex(Filled(1568, 9)), Hex(r.m_packet->m_data));
    EXPECT_FALSE(r.m_packet->m_data.IsView());
    EXPECT_NE(large.GetData() + StlPacket::c_headerSize, r.m_packet->m_data.GetData());

    // A packet put together from two chunks.
    const Utils::ByteArray wire = Wire(1, 2, 2, StlCmd::cmdData, Filled(1000, 3));
    EXPECT_FALSE(parser.ProcessData(Slice(wire, 0, 500)).m_packet);
    const Utils::ByteArray rest = Slice(wire, 500, wire.Size() - 500);
    r = parser.ProcessData(rest);
    ASSERT_TRUE(r.m_packet);
    EXPECT_EQ(Hex(Filled(1000, 3)), Hex(r.m_packet->m_data));
    EXPECT_FALSE(r.m_packet->m_data.GetData() >= rest.GetData() && r.m_packet->m_data.GetData() < rest.GetData() + rest.Size());

    // Joined data goes into buffers the parser reuses, but never into one a receiver still holds.
    const Utils::ByteArray held = r.m_packet->m_data;
    for (std::uint16_t num = 3; num < 12; ++num)
    {
        const Utils::ByteArray next = Wire(1, 2, num, StlCmd::cmdData, Filled(900, static_cast<std::uint8_t>(num)));
        EXPECT_FALSE(parser.ProcessData(Slice(next, 0, 100)).m_packet);
        r = parser.ProcessData(Slice(next, 100, next.Size() - 100));
        ASSERT_TRUE(r.m_packet);
        EXPECT_FALSE(r.m_packet->m_data.SharesBufferWith(held));
        EXPECT_EQ(Hex(Filled(900, static_cast<std::uint8_t>(num))), Hex(r.m_packet->m_data));
    }
    EXPECT_EQ(Hex(Filled(1000, 3)), Hex(held));
}

TEST(StlParserDeathTest, BrokenContractsAreFatal)
{
    StlPacket p(1, 2, 3, StlCmd::cmdData, Abc());
    p.m_dataSize = 4;
    EXPECT_DEATH(StlPacketSerializer::Serialize(p), "p.m_data.Size\\(\\) == p.m_dataSize");
    StlPacketSerializer parser;
    EXPECT_DEATH(parser.ProcessData(Utils::ByteArray()), "!data.IsEmpty\\(\\)");
}
