#pragma once
// One gzip member inflated with zlib, for the tests of what the utilities compress.

#include <string>

#include <zlib.h>

namespace UtilsTest
{
    // The member's bytes; empty on any fault.
    inline std::string Gunzip(const std::string& gz)
    {
        z_stream zs{};
        if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
            return {};
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
        zs.avail_in = static_cast<uInt>(gz.size());
        std::string out;
        char buf[4096];
        int rc = Z_OK;
        while (rc == Z_OK)
        {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof(buf);
            rc = inflate(&zs, Z_NO_FLUSH);
            out.append(buf, sizeof(buf) - zs.avail_out);
        }
        inflateEnd(&zs);
        return rc == Z_STREAM_END ? out : std::string();
    }
}
