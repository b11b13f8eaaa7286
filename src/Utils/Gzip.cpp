#include "Utils/Gzip.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

#include <zlib.h>

namespace
{
    const int c_gzipWindowBits = 31;  // a gzip wrapper around a 32 KiB window
    const int c_memLevel = 9;
    const std::size_t c_step = 0x10000;  // output grows at least by this much at a time

    // zlib counts in 32-bit units: larger inputs are handed over piece by piece.
    void FeedInput(z_stream& zs, const std::string& data, std::size_t& pos)
    {
        if (zs.avail_in != 0 || pos >= data.size())
            return;
        const std::size_t piece = std::min<std::size_t>(data.size() - pos, UINT_MAX);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + pos));
        zs.avail_in = static_cast<uInt>(piece);
        pos += piece;
    }

    // Room for the next call: the free tail of 'out' (at most 4 GiB - 1 at a time).
    void SetOutput(z_stream& zs, std::string& out, std::size_t produced)
    {
        zs.next_out = reinterpret_cast<Bytef*>(&out[produced]);
        zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT_MAX));
    }

    // gzip's trailer ends with the data size modulo 4 GiB: a hint for the first allocation, at
    // most 64 times the input (a lie costs no more than that; more output grows the buffer).
    std::size_t SizeHint(const std::string& data)
    {
        const std::size_t c_minGzip = 18;
        const std::size_t c_maxRatio = 64;
        if (data.size() < c_minGzip)
            return 0;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data() + data.size() - 4);
        const std::uint32_t size = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        return std::min<std::size_t>(size, data.size() * c_maxRatio);
    }

    // Runs deflate or inflate over all of 'data' into 'out' from 'produced' on, calling grow()
    // whenever the output is full, until the stream ends or stops. Z_FINISH goes with the last
    // piece of input (inflate then may skip keeping its window: the output holds it all).
    // Returns the last result; Z_BUF_ERROR means no progress was possible with room to spare.
    template<class Grow>
    int Pump(z_stream& zs, const std::string& data, std::string& out, std::size_t& produced,
             int (*step)(z_streamp, int), Grow grow)
    {
        std::size_t pos = 0;
        int ret = Z_OK;
        while (ret == Z_OK)
        {
            FeedInput(zs, data, pos);
            if (produced == out.size())
                grow();
            SetOutput(zs, out, produced);
            const uInt room = zs.avail_out;
            ret = step(&zs, pos < data.size() ? Z_NO_FLUSH : Z_FINISH);
            produced += room - zs.avail_out;
            if (ret == Z_BUF_ERROR && zs.avail_out == 0)
                ret = Z_OK;  // the output is full: go on with more room
        }
        return ret;
    }

    [[noreturn]] void ThrowZlib(const char* what, int code, const char* msg)
    {
        throw std::runtime_error(std::string("Exception during zlib ") + what + ": (" + std::to_string(code) +
                                 ") " + (msg != nullptr ? msg : "N/A"));
    }

    // Ends a zlib stream (deflateEnd or inflateEnd) when the call leaves.
    class StreamEnd
    {
    public:
        StreamEnd(z_stream& zs, int (*end)(z_streamp)) : m_zs(zs), m_end(end) {}
        ~StreamEnd() { m_end(&m_zs); }
        StreamEnd(const StreamEnd&) = delete;
        StreamEnd& operator=(const StreamEnd&) = delete;

    private:
        z_stream& m_zs;
        int (*m_end)(z_streamp);
    };
}

std::string Utils::compress_gzip(const std::string& data, int level)
{
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, c_gzipWindowBits, c_memLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed while compressing.");
    StreamEnd end(zs, &deflateEnd);

    // One buffer of the size zlib guarantees for the whole output; grown only if it were not enough.
    std::string out(deflateBound(&zs, data.size()), '\0');
    std::size_t produced = 0;
    const int ret = Pump(zs, data, out, produced, &deflate, [&out]() {
        out.resize(out.size() + std::max(c_step, out.size() / 2));
    });
    if (ret != Z_STREAM_END)
        ThrowZlib("compression", ret, zs.msg);
    out.resize(produced);
    return out;
}

std::string Utils::decompress_gzip(const std::string& data, std::size_t maxSize, bool* truncated)
{
    z_stream zs{};
    if (inflateInit2(&zs, c_gzipWindowBits) != Z_OK)
        throw std::runtime_error("inflateInit2 failed while decompressing.");
    StreamEnd end(zs, &inflateEnd);

    // The output may hold one byte more than allowed: that byte shows the limit was passed.
    const std::size_t hardLimit = maxSize < SIZE_MAX ? maxSize + 1 : SIZE_MAX;
    const auto overLimit = [maxSize]() {
        return std::runtime_error("Exception during zlib decompression: output over the limit of " +
                                  std::to_string(maxSize) + " bytes");
    };
    std::string out(std::min(std::max(c_step, SizeHint(data) + 1), hardLimit), '\0');
    std::size_t produced = 0;
    const int ret = Pump(zs, data, out, produced, &inflate, [&]() {
        if (out.size() >= hardLimit)
            throw overLimit();
        out.resize(out.size() + std::min(std::max(c_step, out.size()), hardLimit - out.size()));
    });
    if (produced > maxSize)
        throw overLimit();
    // No progress possible with room to spare means the input ended before the stream did.
    const bool cut = ret == Z_BUF_ERROR;
    if (ret != Z_STREAM_END && !cut)
        ThrowZlib("decompression", ret, zs.msg);
    if (truncated != nullptr)
        *truncated = cut;
    out.resize(produced);
    return out;
}
