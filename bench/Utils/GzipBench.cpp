// Whole-string gzip compression and decompression through Utils::compress_gzip and
// Utils::decompress_gzip, beside zlib used directly (one deflate or inflate call over buffers of
// the right size) on the same 8 MiB of text-like data.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "Utils/Gzip.h"

namespace
{
    const std::size_t c_size = 8 * 1024 * 1024;

    // Built once, on the first call, from a fixed seed, so the benchmarks here compress the same
    // bytes on each run of the program.
    const std::string& Data()
    {
        static const std::string data = []() {
            static const char* const words[] = {"alpha ", "bravo ", "charlie ", "delta ", "echo ", "foxtrot ",
                                                "golf ", "hotel ", "india ", "juliet ", "kilo ", "lima\n"};
            std::string s;
            std::uint32_t seed = 7;
            while (s.size() < c_size)
            {
                // A linear congruential step; the unsigned arithmetic wraps modulo 2^32 by
                // definition.
                seed = seed * 1103515245u + 12345u;
                // The word is picked from bits 16 and up, since the low bits of such a generator
                // repeat after very short cycles.
                s += words[(seed >> 16) % 12];
                // The low three bits go round a cycle of eight values, so a number of up to five
                // digits follows the fifth word and then each eighth one after it.
                if ((seed & 0x7) == 0)
                    s += std::to_string(seed % 100000);
            }
            // The last word or number may run past the target. The exact length matters: the rates
            // and the output buffer given to ZlibGunzip are both based on c_size.
            s.resize(c_size);
            return s;
        }();
        return data;
    }

    const std::string& Packed()
    {
        // Both decompression benchmarks read this one stream, so they differ in the decoder and
        // not in the input.
        static const std::string packed = Utils::compress_gzip(Data(), -1);
        return packed;
    }

    std::string ZlibGzip(const std::string& data)
    {
        z_stream zs{};
        // 31 is 15 + 16: the largest window, 32 KB, plus a gzip header and trailer instead of the
        // zlib ones. 9 is the highest memory level.
        deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
        // deflateBound depends on the settings made by deflateInit2, so it comes after it. Its
        // worst-case size is what lets a single Z_FINISH call complete.
        std::string out(deflateBound(&zs, data.size()), '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        zs.avail_in = static_cast<uInt>(data.size());
        zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
        zs.avail_out = static_cast<uInt>(out.size());
        // Any other result means the stream was not finished in one call; stopping the program
        // avoids reporting a rate for partial work.
        if (deflate(&zs, Z_FINISH) != Z_STREAM_END)
            std::abort();
        // Drops the unused tail of the worst-case buffer, leaving the bytes deflate wrote.
        out.resize(zs.total_out);
        deflateEnd(&zs);
        return out;
    }

    // The caller must know the unpacked size. With too small a size inflate cannot reach the end
    // of the stream and the program aborts; with a larger one the result keeps trailing zero
    // bytes.
    std::string ZlibGunzip(const std::string& packed, std::size_t size)
    {
        z_stream zs{};
        inflateInit2(&zs, 31);
        std::string out(size, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        zs.avail_in = static_cast<uInt>(packed.size());
        zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
        zs.avail_out = static_cast<uInt>(out.size());
        if (inflate(&zs, Z_FINISH) != Z_STREAM_END)
            std::abort();
        inflateEnd(&zs);
        return out;
    }

    void BM_GzipCompress(benchmark::State& state)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize(Utils::compress_gzip(Data(), -1));
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c_size));
    }
    BENCHMARK(BM_GzipCompress)->Unit(benchmark::kMillisecond);

    void BM_GzipCompressZlibDirect(benchmark::State& state)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize(ZlibGzip(Data()));
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c_size));
    }
    BENCHMARK(BM_GzipCompressZlibDirect)->Unit(benchmark::kMillisecond);

    void BM_GzipDecompress(benchmark::State& state)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize(Utils::decompress_gzip(Packed(), SIZE_MAX));
        // Counts unpacked bytes, as the compression benchmarks do, so rates in both directions
        // share one base.
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c_size));
    }
    BENCHMARK(BM_GzipDecompress)->Unit(benchmark::kMillisecond);

    void BM_GzipDecompressZlibDirect(benchmark::State& state)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize(ZlibGunzip(Packed(), c_size));
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c_size));
    }
    BENCHMARK(BM_GzipDecompressZlibDirect)->Unit(benchmark::kMillisecond);
}
