#pragma once
// The standard CRC-32 (reflected, polynomial 0x04C11DB7: zlib, Ethernet, zip), computed by zlib.
//
// UpdateCRC32 continues from the running value crc (not inverted on entry; a whole buffer starts
// with 0xFFFFFFFF) and inverts the result when finalize is true. A buffer may be processed in pieces
// with finalize false for all but the last. size <= 0 adds nothing and does not read data.
// Stateless: any thread may call it. Inline so that it costs no more than zlib's own call.

#include <cstdint>

#include <zlib.h>

namespace Utils
{
    inline unsigned int UpdateCRC32(void const* data, int size, unsigned int crc, bool finalize)
    {
        // zlib inverts on entry and on exit; undo both to continue from a raw running value.
        if (size > 0)
            crc = ~static_cast<unsigned int>(
                ::crc32(~crc & 0xFFFFFFFFu, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
        return finalize ? ~crc : crc;
    }

    // The 256-entry lookup table behind it (zlib's).
    const std::uint32_t* CRC32Table();
}
