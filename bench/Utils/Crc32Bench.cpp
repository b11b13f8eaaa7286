// CRC-32 of a 28-byte packet header and of a 1600-byte packet through Utils::UpdateCRC32,
// beside zlib's crc32 called directly on the same bytes.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "Utils/RawCRC32.h"

namespace
{
    std::vector<std::uint8_t> Bytes(int n)
    {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 31 + 7);
        return v;
    }

    void BM_UpdateCRC32(benchmark::State& state)
    {
        const auto bytes = Bytes(static_cast<int>(state.range(0)));
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(bytes.data());
            benchmark::DoNotOptimize(
                Utils::UpdateCRC32(bytes.data(), static_cast<int>(bytes.size()), 0xFFFFFFFF, true));
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    }
    BENCHMARK(BM_UpdateCRC32)->Arg(28)->Arg(1600);

    void BM_ZlibCrc32Direct(benchmark::State& state)
    {
        const auto bytes = Bytes(static_cast<int>(state.range(0)));
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(bytes.data());
            benchmark::DoNotOptimize(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    }
    BENCHMARK(BM_ZlibCrc32Direct)->Arg(28)->Arg(1600);
}
