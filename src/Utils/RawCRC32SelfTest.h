#pragma once
// The self-test of the CRC-32: exported for test runners, called by nothing in the system. The
// CRC-32 of the 32 bytes 0, 1, ..., 31 must be 0x91267E8A; otherwise ESS::TutException
// "rawCrc == 0x91267e8a". The second form checks the given function (tests pass a broken one).

namespace Utils
{
    using Crc32Fn = unsigned int (*)(const void* data, int size, unsigned int crc, bool finalize);
    void TestRawCrc32();
    void TestRawCrc32(Crc32Fn crc32);
}
