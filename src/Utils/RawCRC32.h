#pragma once
// The standard CRC-32 (reflected, polynomial 0x04C11DB7: zlib, Ethernet, zip), computed by ISA-L
// (crc32_gzip_refl, which gives zlib's crc32 values and picks the fastest code the processor runs).
//
// UpdateCRC32 continues from the running value crc (not inverted on entry; a whole buffer starts
// with 0xFFFFFFFF) and inverts the result when finalize is true. A buffer may be processed in pieces
// with finalize false for all but the last. size <= 0 adds nothing and does not read data.
// Stateless: any thread may call it. Inline so that it costs no more than the library's own call.

#include <cstdint>

#include <isa-l/crc.h>

namespace Utils
{
    inline unsigned int UpdateCRC32(void const* data, int size, unsigned int crc, bool finalize)
    {
        // The library inverts on entry and on exit, as zlib does; undo both to continue from a raw
        // running value.
        if (size > 0)
            crc = ~static_cast<unsigned int>(::crc32_gzip_refl(~crc & 0xFFFFFFFFu,
                                                                 static_cast<const unsigned char*>(data),
                                                                 static_cast<std::uint64_t>(size)));
        return finalize ? ~crc : crc;
    }

    // The 256-entry lookup table of the same CRC (zlib's).
    const std::uint32_t* CRC32Table();
}
