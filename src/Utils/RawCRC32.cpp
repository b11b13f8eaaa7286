/*
 * Exposes zlib's own static CRC table as 32-bit entries; callers must not free it.
 */
#include "Utils/RawCRC32.h"

#include <zlib.h>

static_assert(sizeof(z_crc_t) == sizeof(std::uint32_t), "zlib's CRC table holds 32-bit entries");

namespace Utils
{
    const std::uint32_t* CRC32Table()
    {
        return reinterpret_cast<const std::uint32_t*>(::get_crc_table());
    }
}
