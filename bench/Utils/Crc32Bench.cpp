// CRC-32 of a 28-byte packet header and of a 1600-byte packet through Utils::UpdateCRC32,
// beside zlib's crc32 called directly on the same bytes in the same run ("vs_zlib": the rate of
// UpdateCRC32 over zlib's at the same size).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "Utils/RawCRC32.h"

namespace
{
    // Guards the map below. Both benchmarks lock it after Run has returned, so the locking stays
    // out of the measured time.
    std::mutex g_zlibMutex;
    // Nanoseconds per call, keyed by input size in bytes: written by BM_ZlibCrc32Direct, looked up
    // by BM_UpdateCRC32. A repeated run overwrites its entry.
    std::map<std::int64_t, double> g_zlibNsPerCall;  // by size

    std::vector<std::uint8_t> Bytes(int n)
    {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
        // Deterministic filler, cut to the low byte: i = 8 gives 255, i = 9 gives 286 - 256 = 30.
        for (int i = 0; i < n; ++i)
            v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 31 + 7);
        return v;
    }

    template<class TFn>
    double Run(benchmark::State& state, const TFn& fn)
    {
        const auto bytes = Bytes(static_cast<int>(state.range(0)));
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            // Exposes the buffer pointer on each pass, to keep the compiler from computing the
            // checksum of unchanging bytes once and reusing it.
            benchmark::DoNotOptimize(bytes.data());
            benchmark::DoNotOptimize(fn(bytes));
        }
        const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
        // The floor of 1 avoids dividing by zero when the loop made no iterations.
        return spent.count() / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    }

    void BM_ZlibCrc32Direct(benchmark::State& state)
    {
        const double ns = Run(state, [](const std::vector<std::uint8_t>& bytes)
                              { return crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())); });
        std::lock_guard<std::mutex> lock(g_zlibMutex);
        g_zlibNsPerCall[state.range(0)] = ns;
    }
    // Registered ahead of BM_UpdateCRC32 because benchmarks run in registration order by default
    // and that one needs these timings.
    BENCHMARK(BM_ZlibCrc32Direct)->Arg(28)->Arg(1600);

    void BM_UpdateCRC32(benchmark::State& state)
    {
        const double ns = Run(state, [](const std::vector<std::uint8_t>& bytes)
                              { return Utils::UpdateCRC32(bytes.data(), static_cast<int>(bytes.size()), 0xFFFFFFFF, true); });
        std::lock_guard<std::mutex> lock(g_zlibMutex);
        const auto zlib = g_zlibNsPerCall.find(state.range(0));
        // With the zlib run filtered out there is no entry and the counter is left off. 200 ns for
        // zlib against 100 ns here gives 2, meaning twice the rate.
        if (zlib != g_zlibNsPerCall.end() && ns > 0)
            state.counters["vs_zlib"] = zlib->second / ns;
    }
    BENCHMARK(BM_UpdateCRC32)->Arg(28)->Arg(1600);
}
