/*
 * Checks the streaming compressor and decompressor of ZlibPipe, mostly against zlib's own
 * uncompress. Input goes in through Add in pieces of any size, and output arrives at a Collect
 * sink in writes limited by the chunk size given to the constructor. The deflater is told which
 * piece is the last, while the inflater finds the end itself and reports it through 'finished'.
 * After that end neither takes more input, which the death tests confirm.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Utils/ZlibPipe.h"
#include "JsonTestHelpers.h"
#include "UtilsTestHelpers.h"
#include "ZipTestHelpers.h"

using UtilsTest::AssertText;

namespace
{
    // Keeps every write, and the size of each.
    class Collect : public Utils::IBiWriterStream
    {
    public:
        // Copies the bytes at once, so the pipe is free to reuse its buffer for the next write.
        void Write(const void* data, int size) override
        {
            bytes.append(static_cast<const char*>(data), static_cast<std::size_t>(size));
            writes.push_back(size);
        }

        std::string bytes;
        std::vector<int> writes;
    };

    // Feeds 'data' in pieces of at most 'piece' bytes and marks the one that reaches the end as
    // final. 'data' must not be empty: the loop would then add nothing and the stream would never
    // be finished. The result is taken while the pipe still exists, so the final Add has to write
    // everything out.
    std::string Deflate(const std::string& data, int chunk, std::size_t piece)
    {
        Collect sink;
        Utils::ZlibDeflate pipe(sink, chunk);
        for (std::size_t pos = 0; pos < data.size(); pos += piece)
        {
            const std::size_t n = std::min(piece, data.size() - pos);
            pipe.Add(data.data() + pos, static_cast<int>(n), pos + n == data.size());
        }
        return sink.bytes;
    }

    // 'size' must be at least the real length, or uncompress fails for want of room. It sets
    // outSize to the length it produced, so a short result shows up in the comparison.
    std::string Uncompress(const std::string& packed, std::size_t size)
    {
        std::string out(size, '\0');
        uLongf outSize = static_cast<uLongf>(size);
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(&out[0]), &outSize,
                             reinterpret_cast<const Bytef*>(packed.data()), static_cast<uLong>(packed.size())),
                  Z_OK);
        out.resize(outSize);
        return out;
    }

    // 20000 bytes that hardly shrink, then 30000 that shrink to very little, so both kinds of
    // output are produced in one stream.
    const std::string c_data = ZipTest::Noise(20000) + std::string(30000, 'z');
}

TEST(ZlibPipeTest, DeflaterWritesTheZlibFormatInChunks)
{
    struct Case { int chunk; std::size_t piece; };
    // Many small pieces, one piece with tiny output chunks, and an output chunk larger than the
    // whole input. With 333 the 50000 bytes make 151 pieces, the last of 50.
    for (const Case& c : {Case{4096, 1000}, Case{7, 50000}, Case{65536, 333}})
    {
        const std::string packed = Deflate(c_data, c.chunk, c.piece);
        EXPECT_EQ(Uncompress(packed, c_data.size()), c_data) << c.chunk;
    }
}

TEST(ZlibPipeTest, ChunkOfOneWritesOneByteAtATime)
{
    Collect sink;
    Utils::ZlibDeflate pipe(sink, 1);
    pipe.Add("hello hello hello", 17, true);
    // The zlib header and check sum alone take 6 bytes, so more than 5 single-byte writes are
    // certain.
    EXPECT_GT(sink.writes.size(), 5u);
    EXPECT_EQ(sink.writes, std::vector<int>(sink.writes.size(), 1));
    EXPECT_EQ(Uncompress(sink.bytes, 17), "hello hello hello");
}

TEST(ZlibPipeTest, StreamEndingOnAPieceBoundaryIsFinishedByAnEmptyPiece)
{
    Collect sink;
    Utils::ZlibDeflate pipe(sink, 256);
    pipe.Add(c_data.data(), static_cast<int>(c_data.size()), false);
    // A null pointer with size 0 is accepted when it finishes the stream; it lets a caller that
    // learns of the end too late close it.
    pipe.Add(nullptr, 0, true);
    EXPECT_EQ(Uncompress(sink.bytes, c_data.size()), c_data);
}

TEST(ZlibPipeTest, InflaterFedByteByByteFinishesOnTheLastByte)
{
    const std::string packed = Deflate(c_data, 4096, c_data.size());
    Collect sink;
    Utils::ZlibInflate pipe(sink, 512);
    for (std::size_t i = 0; i < packed.size(); ++i)
    {
        // Starts as true so that the test notices if Add fails to set it to false.
        bool finished = true;
        EXPECT_EQ(pipe.Add(&packed[i], 1, finished), 1);
        // Has to stop the loop on a mismatch: another Add after the end is fatal, not just a
        // failed check.
        ASSERT_EQ(finished, i + 1 == packed.size()) << i;
    }
    EXPECT_EQ(sink.bytes, c_data);
}

TEST(ZlibPipeTest, InflaterLeavesBytesAfterTheEnd)
{
    const std::string packed = Deflate("abc", 64, 3);
    const std::string piece = packed + "after";
    Collect sink;
    // A chunk of 2 is smaller than the 3 bytes of output, so the buffer must be emptied more than
    // once within one Add.
    Utils::ZlibInflate pipe(sink, 2);
    bool finished = false;
    // The return value is the count of bytes consumed. The five of "after" are not part of it, so
    // a caller can tell where the stream stopped.
    EXPECT_EQ(pipe.Add(piece.data(), static_cast<int>(piece.size()), finished), static_cast<int>(packed.size()));
    EXPECT_TRUE(finished);
    EXPECT_EQ(sink.bytes, "abc");
}

TEST(ZlibPipeTest, CorruptInputRaises)
{
    std::string packed = Deflate(c_data, 4096, c_data.size());
    // Flips bits in two neighbouring bytes in the middle; the length and the zlib header stay
    // intact, so the error arises in the body of the stream.
    packed[packed.size() / 2] ^= 0x55;
    packed[packed.size() / 2 + 1] ^= 0x55;
    Collect sink;
    Utils::ZlibInflate pipe(sink, 4096);
    bool finished = false;
    EXPECT_EQ(JsonTest::ErrorText<Utils::ZlibException>([&]() {
                  pipe.Add(packed.data(), static_cast<int>(packed.size()), finished);
              }),
              L"inflate error");

    Collect other;
    Utils::ZlibInflate gzipIn(other, 4096);
    // Begins with the gzip signature, which the inflater refuses since it expects a zlib header.
    // The length is passed explicitly as the last byte is zero.
    EXPECT_EQ(JsonTest::ErrorText<Utils::ZlibException>([&]() { gzipIn.Add("\x1F\x8B\x08\x00", 4, finished); }),
              L"inflate error");
}

TEST(ZlibPipeDeathTest, BrokenCallsAreFatal)
{
    Collect sink;
    EXPECT_DEATH(Utils::ZlibDeflate(sink, 16).Add(nullptr, 3, false), AssertText("pData != 0"));
    EXPECT_DEATH(Utils::ZlibDeflate(sink, 16).Add("x", 0, false), AssertText("dataSize > 0"));
    // A chunk of 0 leaves no output buffer to work with.
    EXPECT_DEATH(Utils::ZlibDeflate(sink, 0).Add("x", 1, false), AssertText("!m_buff.empty()"));
    EXPECT_DEATH(
        {
            Utils::ZlibDeflate pipe(sink, 16);
            pipe.Add("x", 1, true);
            pipe.Add("x", 1, true);
        },
        AssertText("!m_finalize"));

    bool finished = false;
    EXPECT_DEATH(Utils::ZlibInflate(sink, 16).Add(nullptr, 1, finished), AssertText("pData != 0"));
    EXPECT_DEATH(Utils::ZlibInflate(sink, 16).Add("x", 0, finished), AssertText("dataSize > 0"));
    EXPECT_DEATH(Utils::ZlibInflate(sink, 0).Add("x", 1, finished), AssertText("!m_buff.empty()"));
    // Made outside the death block, so only the inflater's calls run in it.
    const std::string packed = Deflate("abc", 64, 3);
    EXPECT_DEATH(
        {
            Utils::ZlibInflate pipe(sink, 16);
            pipe.Add(packed.data(), static_cast<int>(packed.size()), finished);
            pipe.Add("x", 1, finished);
        },
        AssertText("!m_finalized"));
}
