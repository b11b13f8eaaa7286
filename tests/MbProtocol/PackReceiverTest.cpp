// The stream receiver: packets cut out of any chunking, refusals and what they leave behind, the
// cap on payload sizes.

#include <gtest/gtest.h>

#include "MbProtocol/PackReceiver.h"
#include "MbTestHelpers.h"
#include "TestCommandLists.h"

using namespace MbProtocol;
using MbTest::Frame;
using MbTest::Header;

namespace
{
    // Each test gets its own fixture object, so the receiver starts with an empty buffer and no
    // pending header.
    class PackReceiverTest : public ::testing::Test
    {
    protected:
        // The values of the Number packets PeekPacket() gives now, until it gives null.
        std::vector<int> Drain()
        {
            // Only for streams of Number packets: As() gives null for another class, and the loop
            // uses its result unchecked.
            std::vector<int> res;
            while (const boost::shared_ptr<Packet> p = m_receiver.PeekPacket())
                res.push_back(p->As<MbTest::Number>()->m_value);
            return res;
        }

        // 27 bytes for values 0 to 127.
        static Utils::ByteArray NumberPacket(int value)
        {
            // The header takes 25 bytes and the payload two, the tag 03 and the value. From 128
            // on, msgpack needs more than one byte for the value, and the offsets worked out in
            // these tests would no longer fit.
            return Frame(Header(true, MbTest::c_number), MbTest::Number(value));
        }

        // Declared before the receiver because members are built in this order and the receiver's
        // constructor is given the list.
        MbTest::TestRequests m_list;
        PackReceiver m_receiver{1, m_list};
    };

    using Numbers = std::vector<int>;
}

TEST_F(PackReceiverTest, AnEmptyPayloadInOneChunk)
{
    m_receiver.Put(Frame(Header(true, MbTest::c_empty), ""));
    const boost::shared_ptr<Packet> p = m_receiver.PeekPacket();
    ASSERT_TRUE(p);
    // A null array and an array of size zero are different things: the payload of a packet without
    // fields must be the second.
    EXPECT_FALSE(p->Payload().IsNull());
    EXPECT_EQ(0u, p->Payload().Size());
    EXPECT_TRUE(p->As<MbTest::Empty>());
    EXPECT_FALSE(m_receiver.PeekPacket());
    EXPECT_EQ(0u, m_receiver.BufferSize());
}

TEST_F(PackReceiverTest, OneBytePerPut)
{
    const Utils::ByteArray packet = NumberPacket(5);
    // Puts bytes 0 to 25 of the 27, asking for a packet after each. The header is complete after
    // byte 24, so the last two rounds also cover a header that waits for its payload.
    for (std::size_t i = 0; i + 1 < packet.Size(); ++i)
    {
        m_receiver.Put(MbTest::Slice(packet, i, i + 1));
        ASSERT_FALSE(m_receiver.PeekPacket()) << "after byte " << i;
    }
    m_receiver.Put(MbTest::Slice(packet, packet.Size() - 1, packet.Size()));
    EXPECT_EQ(Numbers{5}, Drain());
    EXPECT_EQ(0u, m_receiver.BufferSize());
    EXPECT_FALSE(m_receiver.HeaderPending());
}

TEST_F(PackReceiverTest, ChunksCutAnywhere)
{
    // Two packets in one chunk; a chunk that ends inside a header; one that ends inside a payload;
    // the tail of a chunk starting the next packet.
    const Utils::ByteArray stream = MbTest::Join({NumberPacket(1), NumberPacket(2), NumberPacket(3), NumberPacket(4)});
    // 64 bytes: packets 1 and 2 whole, then 10 of the 25 header bytes of packet 3.
    m_receiver.Put(MbTest::Slice(stream, 0, 27 + 27 + 10));
    EXPECT_EQ((Numbers{1, 2}), Drain());
    EXPECT_EQ(10u, m_receiver.BufferSize());  // nothing of the third header taken
    EXPECT_FALSE(m_receiver.HeaderPending());

    // Bytes 64 to 80: the 15 missing header bytes of packet 3 and the first of its two payload
    // bytes, which is the one byte left in the buffer below.
    m_receiver.Put(MbTest::Slice(stream, 64, 27 * 3 - 1));
    EXPECT_EQ(Numbers{}, Drain());
    EXPECT_TRUE(m_receiver.HeaderPending());  // header read across the chunks, payload incomplete
    EXPECT_EQ(1u, m_receiver.BufferSize());

    // Neither a null array nor one of size zero may disturb the half-read packet.
    m_receiver.Put(Utils::ByteArray());  // changes nothing
    m_receiver.Put(Utils::ByteArray(std::size_t(0)));
    EXPECT_EQ(1u, m_receiver.BufferSize());

    // 28 bytes: the last payload byte of packet 3 followed by the whole of packet 4.
    m_receiver.Put(MbTest::Slice(stream, 27 * 3 - 1, stream.Size()));
    EXPECT_EQ((Numbers{3, 4}), Drain());
    EXPECT_EQ(0u, m_receiver.BufferSize());
}

TEST_F(PackReceiverTest, APayloadIsItsOwnBytesWhetherReadInPlaceOrGatheredAcrossChunks)
{
    const Utils::ByteArray stream = MbTest::Join({NumberPacket(1), NumberPacket(2), NumberPacket(3)});
    // 80 of 81 bytes: the payloads of packets 1 and 2 lie whole in this chunk, while that of
    // packet 3 is split, with 03 here and its value in the next Put.
    m_receiver.Put(MbTest::Slice(stream, 0, 27 * 2 + 26));
    // The packets are kept while the receiver goes on working, so the checks at the end also show
    // that later input leaves the earlier payloads as they were.
    std::vector<boost::shared_ptr<Packet>> got;
    while (const boost::shared_ptr<Packet> p = m_receiver.PeekPacket())
        got.push_back(p);
    m_receiver.Put(MbTest::Slice(stream, 27 * 2 + 26, stream.Size()));
    got.push_back(m_receiver.PeekPacket());
    ASSERT_EQ(3u, got.size());
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(got[i]) << i;
        EXPECT_EQ(i + 1, got[i]->As<MbTest::Number>()->m_value);
        EXPECT_EQ("03 0" + std::to_string(i + 1), got[i]->Payload().ToString()) << i;
    }
}

TEST_F(PackReceiverTest, ManyPacketsInOneChunkShareIt)
{
    std::vector<Utils::ByteArray> packets;
    // The remainder keeps each value below 128, so that each packet has the same 27 bytes. The
    // last one, i = 999, carries 99.
    for (int i = 0; i < 1000; ++i)
        packets.push_back(NumberPacket(i % 100));
    const Utils::ByteArray chunk = MbTest::Join(packets);
    m_receiver.Put(chunk);
    const Numbers got = Drain();
    ASSERT_EQ(1000u, got.size());
    EXPECT_EQ(99, got[999]);
    EXPECT_EQ(0u, m_receiver.BufferSize());
}

TEST_F(PackReceiverTest, ACorruptedHeaderRaisesTheCheckSumErrorWithItsBytesGone)
{
    Utils::ByteArray bad = NumberPacket(1);
    bad.GetDataForWrite()[4] ^= 0x01;  // cmd 1 becomes 0
    m_receiver.Put(MbTest::Join({bad, NumberPacket(2)}));
    // The check sum stored in the header was made for cmd 1, so that is the expected one. The
    // actual one is computed over the header as it arrived, with cmd 0.
    const std::string expected = "CRC code mismatch: actual(" +
        std::to_string(HeaderCrc(Header(true, 0))) + ") != expected(" +
        std::to_string(HeaderCrc(Header(true, 1))) + ")";
    EXPECT_EQ(expected, MbTest::RaisedText<HeaderCrcMismatch>([this]() { m_receiver.PeekPacket(); }));
    // Of 54 bytes 29 stay. They begin with the two payload bytes of the corrupted packet, not with
    // a header.
    EXPECT_EQ(2u + 27u, m_receiver.BufferSize());  // the 25 header bytes are gone, the rest stays
    EXPECT_FALSE(m_receiver.HeaderPending());
}

TEST_F(PackReceiverTest, ARefusedPacketIsGoneAndTheNextOneIsRead)
{
    // Number reads 03 05 and leaves the 00 over. The refusal comes after the whole payload was
    // taken, so the buffer then starts exactly at the next header.
    m_receiver.Put(MbTest::Join({Frame(Header(true, MbTest::c_number), "03 05 00"), NumberPacket(7)}));
    EXPECT_EQ("Bad incoming packet PACKET req cmd = 1 [Number] contextToDispatch = 0 contextToReply = 0 ver = 1 "
              "data[3] {03 05 00}; After deserialization 1 bytes left unused. Possibly wrong input data.",
              MbTest::RaisedText<BadIncomingPacket>([this]() { m_receiver.PeekPacket(); }));
    EXPECT_FALSE(m_receiver.HeaderPending());
    EXPECT_EQ(Numbers{7}, Drain());
}

TEST_F(PackReceiverTest, APayloadAboveTheCapIsRefusedAndSkippedAsItArrives)
{
    // One byte above the cap of 64 MiB, which is 67108864 bytes.
    constexpr std::uint32_t size = PackReceiver::c_maxPayloadSize + 1;
    // The header only announces the size, so the test needs no payload of that length in memory.
    const HeaderBytes h = MakeHeader(Header(true, MbTest::c_text), size);
    m_receiver.Put(MbTest::Join({Utils::ByteArray(h.data(), h.size()), Utils::ByteArray(std::size_t(1000), 0x61, 0)}));
    // The size is refused from the header alone, so the text has no type name and shows an empty
    // payload.
    EXPECT_EQ("Bad incoming packet PACKET req cmd = 2 contextToDispatch = 0 contextToReply = 0 ver = 1 data[0] {}; "
              "payload size 67108865 is above the limit 67108864",
              MbTest::RaisedText<BadIncomingPacket>([this]() { m_receiver.PeekPacket(); }));
    // The 1000 payload bytes that came along with the header are dropped together with it.
    EXPECT_EQ(0u, m_receiver.BufferSize());

    // The rest of the announced payload arrives in large chunks and is never stored.
    std::size_t left = size - 1000;
    const Utils::ByteArray block(std::size_t(1 << 20), 0x62, 0);
    // 67107865 bytes are left at the start. After 63 blocks of 1048576 bytes 1047577 remain, less
    // than a block, so the end of the skipped payload falls inside the chunk built after the loop.
    while (left > block.Size())
    {
        m_receiver.Put(block);
        left -= block.Size();
        ASSERT_EQ(0u, m_receiver.BufferSize());
        ASSERT_FALSE(m_receiver.PeekPacket());
    }
    // Its last bytes and the next packet in one chunk.
    m_receiver.Put(MbTest::Join({MbTest::Slice(block, 0, left), NumberPacket(9)}));
    // Skipping must stop at the exact byte: one too many or too few and the header of packet 9
    // would be misread.
    EXPECT_EQ(Numbers{9}, Drain());
    EXPECT_EQ(0u, m_receiver.BufferSize());

    // The cap itself is accepted: the header stays pending for its payload.
    const HeaderBytes atCap = MakeHeader(Header(true, MbTest::c_text), PackReceiver::c_maxPayloadSize);
    m_receiver.Put(Utils::ByteArray(atCap.data(), atCap.size()));
    EXPECT_FALSE(m_receiver.PeekPacket());
    EXPECT_TRUE(m_receiver.HeaderPending());
}
