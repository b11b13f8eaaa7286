// The 25-byte header: its pinned bytes, what its check sum covers, reading it back.

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "MbTestHelpers.h"
#include "MbProtocol/PackHeader.h"

using namespace MbProtocol;
using MbTest::Header;

namespace
{
    // Hex gives two digits and a space for each byte, so byte n starts at character 3 * n; the
    // substr calls below count on it.
    std::string HeaderHex(const PackHeader& header, unsigned int payloadSize)
    {
        const HeaderBytes bytes = MakeHeader(header, payloadSize);
        return MbTest::Hex(Utils::ByteArray(bytes.data(), bytes.size()));
    }
}

TEST(PackHeaderTest, PinnedBytes)
{
    static_assert(HeaderSize() == 25);
    // Numbers stand highest byte first: the request flag in byte 0, the command in 1 to 4, the two
    // context ids in 5 to 12, the version in 13 to 16, the payload size in 17 to 20, the check sum
    // in 21 to 24.
    EXPECT_EQ("01 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 0C 84 84 66 A6",
              HeaderHex(Header(true, 3), 12));
    // A response, negative ids as two's complement, the largest payload size.
    const std::string response = HeaderHex(Header(false, -1, 1, -2, 0x01020304), 0xFFFFFFFFu);
    // 20 * 3 + 2 characters are the first 21 bytes, all but the check sum.
    EXPECT_EQ("00 FF FF FF FF FF FF FF FE 01 02 03 04 00 00 00 01 FF FF FF FF", response.substr(0, 20 * 3 + 2));
    // A header of an empty payload carries size 0.
    EXPECT_EQ("00 00 00 00", HeaderHex(Header(true, 0), 0).substr(17 * 3, 11));
}

TEST(PackHeaderTest, TheCheckSumCoversTheFirstSeventeenBytesOnly)
{
    const HeaderBytes original = MakeHeader(Header(true, 3, 1, 7, -9), 12);
    for (std::size_t i = 0; i < HeaderSize(); ++i)
    {
        // Each round changes one bit in a fresh copy, so a mismatch comes from that byte alone.
        HeaderBytes changed = original;
        changed[i] ^= 0x10;
        const StreamPackHeader read = ReadHeader(changed.data());
        const bool valid = HeaderCrc(read) == read.headerCrc;
        const bool payloadSizeByte = i >= 17 && i < 21;  // the rest is covered, or is the check sum
        EXPECT_EQ(payloadSizeByte, valid) << "byte " << i;
    }
}

TEST(PackHeaderTest, ReadsBackWhatWasWritten)
{
    // The fields all differ, so two that were swapped in writing or reading would show.
    const PackHeader h = Header(false, 13, 7, -5, 2147483647);
    const HeaderBytes bytes = MakeHeader(h, 70000);
    const StreamPackHeader read = ReadHeader(bytes.data());
    EXPECT_EQ(0, read.isRequest);
    EXPECT_EQ(13, read.cmd.Value());
    EXPECT_EQ(-5, read.contextToDispatch);
    EXPECT_EQ(2147483647, read.contextToReply);
    EXPECT_EQ(7, read.ver);
    EXPECT_EQ(70000u, read.payloadSize);
    EXPECT_EQ(HeaderCrc(h), read.headerCrc);

    HeaderBytes request = bytes;
    request[0] = 0x80;  // any non-zero value is a request
    // The flag is read as a signed byte and not turned into 1. ReadHeader does not check the sum,
    // which no longer fits here; comparing it is left to the caller.
    EXPECT_EQ(-128, ReadHeader(request.data()).isRequest);
    EXPECT_TRUE(CommandId::Bad().IsBad());
    EXPECT_FALSE(CommandId(0).IsBad());
}

TEST(PackHeaderTest, TheRememberedCheckSumFollowsEveryFieldChange)
{
    const PackHeader first = Header(true, 3, 1, 7, -9);
    // Starts with a repeat, then changes one field at a time and goes back to the first header, 12
    // headers in all. A field left out of the comparison would give a stale sum.
    std::vector<PackHeader> sequence = {first, first};
    for (int field = 0; field < 5; ++field)
    {
        PackHeader h = first;
        switch (field)
        {
            case 0: h.isRequest = 0; break;
            case 1: h.cmd = 4; break;
            case 2: h.contextToDispatch = 8; break;
            case 3: h.contextToReply = -8; break;
            default: h.ver = 2; break;
        }
        sequence.push_back(h);
        sequence.push_back(first);
    }
    // One object serves the whole sequence, so each sum is asked for with the previous header
    // remembered.
    LastHeaderCrc last;
    for (std::size_t i = 0; i < sequence.size(); ++i)
    {
        EXPECT_EQ(HeaderCrc(sequence[i]), last.Crc(sequence[i])) << "header " << i;
        Platform::byte written[HeaderSize()];
        WriteHeader(written, sequence[i], 5, last);
        const HeaderBytes made = MakeHeader(sequence[i], 5);
        EXPECT_TRUE(std::equal(made.begin(), made.end(), written)) << "header " << i;
    }
}
