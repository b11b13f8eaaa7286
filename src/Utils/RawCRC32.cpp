#include "Utils/RawCRC32.h"

#include <type_traits>

#include <zlib.h>

static_assert(sizeof(z_crc_t) == sizeof(std::uint32_t), "zlib's CRC table holds 32-bit entries");

namespace Utils
{
    unsigned int UpdateCRC32(void const* data, int size, unsigned int crc, bool finalize)
    {
        // zlib inverts on entry and on exit; undo both to continue from a raw running value.
        if (size > 0)
            crc = ~static_cast<unsigned int>(
                ::crc32(~crc & 0xFFFFFFFFu, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
        return finalize ? ~crc : crc;
    }

    const std::uint32_t* CRC32Table()
    {
        return reinterpret_cast<const std::uint32_t*>(::get_crc_table());
    }
}
