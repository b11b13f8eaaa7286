// The channel driver's chunk joining with chunks as a host (or the server behind it) may send
// them. The input is a run of records: a flags byte (bit 7: no data), a 16-bit length, a 32-bit
// total (little-endian), then up to 'length' bytes of data from the rest of the input.
// Checked: nothing handed on is empty or above 1600 bytes, at most 1600 bytes are ever stored,
// and no more bytes go on than were taken.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "VMware/Client/ChunkJoiner.h"

namespace
{
    void Check(bool condition)
    {
        if (!condition)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VMware::Client::ChunkJoiner joiner;
    std::size_t takenBytes = 0;
    std::size_t handedOn = 0;
    const auto deliver = [&](const Utils::ByteArray& packet) {
        Check(!packet.IsEmpty() && packet.Size() <= 1600);
        handedOn += packet.Size();
    };

    std::size_t at = 0;
    while (at + 7 <= size)
    {
        const std::uint8_t flags = data[at];
        std::uint16_t length = 0;
        std::uint32_t total = 0;
        std::memcpy(&length, data + at + 1, 2);
        std::memcpy(&total, data + at + 3, 4);
        at += 7;
        // The data: as much of the rest of the input as the length asks, repeated when short, so
        // long chunks stay cheap to express.
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t i = 0; i < length && at < size; ++i)
            bytes[i] = data[at + i % (size - at)];
        at += std::min<std::size_t>(length, size - at);

        const bool noData = (flags & 0x80) != 0;
        const std::string error =
            joiner.Add(noData ? nullptr : bytes.data(), length, total, flags & 0x7f, deliver);
        if (error.empty())
            takenBytes += length;
        Check(joiner.Stored() <= 1600);
        Check(handedOn <= takenBytes);
    }
    return 0;
}
