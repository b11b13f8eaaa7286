/*
 * Feeds a CRC function one whole buffer of ascending bytes, with the standard start value and
 * final inversion, and compares the outcome with a fixed answer.
 */
#include "Utils/RawCRC32SelfTest.h"

#include <cstdint>
#include <vector>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/RawCRC32.h"

void Utils::TestRawCrc32()
{
    TestRawCrc32(&UpdateCRC32);
}

void Utils::TestRawCrc32(Crc32Fn crc32)
{
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 32; ++i)
        data.push_back(static_cast<std::uint8_t>(i));
    const unsigned int rawCrc = crc32(data.data(), static_cast<int>(data.size()), 0xFFFFFFFF, true);
    ESS_TUT_CHECK(rawCrc == 0x91267e8a);
}
