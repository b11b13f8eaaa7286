// The byte array on the packet road, beside std::vector<char> doing the same work in the same run:
//  - appending 1600-byte packets (space reserved up front, as the packet builders do, and
//    growing on every append, where the array grows exactly and the vector geometrically);
//  - copying a filled buffer (the array shares its record: O(1) whatever the size);
//  - cutting packets from the front of a buffer that keeps receiving (the cost depends on what is
//    in the buffer, not on how much has passed through it: the capacity never grows);
//  - draining a large payload into packets.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "Utils/ByteArray.h"

namespace
{
    constexpr std::size_t c_packet = 1600;

    const std::vector<char>& Packet()
    {
        static const std::vector<char> packet(c_packet, 'p');
        return packet;
    }

    // ---- appending -------------------------------------------------------------------------

    void BM_AppendReserved_ByteArray(benchmark::State& state)
    {
        const auto packets = static_cast<std::size_t>(state.range(0));
        for (auto _ : state)
        {
            Utils::ByteArray ba(packets * c_packet);
            for (std::size_t i = 0; i < packets; ++i)
                ba.Append(Packet().data(), c_packet, true);
            benchmark::DoNotOptimize(ba.GetData());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packets * c_packet));
    }

    void BM_AppendReserved_Vector(benchmark::State& state)
    {
        const auto packets = static_cast<std::size_t>(state.range(0));
        for (auto _ : state)
        {
            std::vector<char> v;
            v.reserve(packets * c_packet);
            for (std::size_t i = 0; i < packets; ++i)
                v.insert(v.end(), Packet().begin(), Packet().end());
            benchmark::DoNotOptimize(v.data());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packets * c_packet));
    }

    void BM_AppendGrowing_ByteArray(benchmark::State& state)
    {
        const auto packets = static_cast<std::size_t>(state.range(0));
        for (auto _ : state)
        {
            Utils::ByteArray ba;
            for (std::size_t i = 0; i < packets; ++i)
                ba.Append(Packet().data(), c_packet, true);
            benchmark::DoNotOptimize(ba.GetData());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packets * c_packet));
    }

    void BM_AppendGrowing_Vector(benchmark::State& state)
    {
        const auto packets = static_cast<std::size_t>(state.range(0));
        for (auto _ : state)
        {
            std::vector<char> v;
            for (std::size_t i = 0; i < packets; ++i)
                v.insert(v.end(), Packet().begin(), Packet().end());
            benchmark::DoNotOptimize(v.data());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packets * c_packet));
    }

    // ---- copying ----------------------------------------------------------------------------

    void BM_Copy_ByteArray(benchmark::State& state)
    {
        const Utils::ByteArray source(static_cast<std::size_t>(state.range(0)), 'c', 0);
        for (auto _ : state)
        {
            Utils::ByteArray copy = source;
            benchmark::DoNotOptimize(copy.GetData());
        }
    }

    void BM_Copy_Vector(benchmark::State& state)
    {
        const std::vector<char> source(static_cast<std::size_t>(state.range(0)), 'c');
        for (auto _ : state)
        {
            std::vector<char> copy = source;
            benchmark::DoNotOptimize(copy.data());
        }
    }

    // ---- cutting from the front of a buffer that keeps receiving -------------------------------
    // The buffer holds 'backlog' packets; each step appends one packet and cuts one from the
    // front. Before timing, 'history' packets have passed through it.

    constexpr std::size_t c_backlog = 8;

    void BM_CutFront_ByteArray(benchmark::State& state)
    {
        const auto history = static_cast<std::size_t>(state.range(0));
        Utils::ByteArray ba((c_backlog + 1) * c_packet);
        for (std::size_t i = 0; i < c_backlog; ++i)
            ba.Append(Packet().data(), c_packet, true);
        auto step = [&ba]() {
            ba.Append(Packet().data(), c_packet, true);
            Utils::ByteArray head = ba.CutFromBegin(c_packet);
            benchmark::DoNotOptimize(head.GetData());
        };
        for (std::size_t i = 0; i < history; ++i)
            step();
        for (auto _ : state)
            step();
        state.counters["capacity"] = static_cast<double>(ba.Capacity());
    }

    void BM_CutFront_Vector(benchmark::State& state)
    {
        const auto history = static_cast<std::size_t>(state.range(0));
        std::vector<char> v;
        v.reserve((c_backlog + 1) * c_packet);
        for (std::size_t i = 0; i < c_backlog; ++i)
            v.insert(v.end(), Packet().begin(), Packet().end());
        auto step = [&v]() {
            v.insert(v.end(), Packet().begin(), Packet().end());
            std::vector<char> head(v.begin(), v.begin() + c_packet);
            v.erase(v.begin(), v.begin() + c_packet);
            benchmark::DoNotOptimize(head.data());
        };
        for (std::size_t i = 0; i < history; ++i)
            step();
        for (auto _ : state)
            step();
        state.counters["capacity"] = static_cast<double>(v.capacity());
    }

    // ---- draining a payload into packets -----------------------------------------------------

    void BM_Drain_ByteArray(benchmark::State& state)
    {
        const Utils::ByteArray payload(static_cast<std::size_t>(state.range(0)), 'd', 0);
        for (auto _ : state)
        {
            Utils::ByteArray rest = payload;  // shared: the first cut makes the private record
            while (rest.Size() > 0)
            {
                Utils::ByteArray head = rest.CutFromBegin(std::min(c_packet, rest.Size()));
                benchmark::DoNotOptimize(head.GetData());
            }
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
    }

    void BM_Drain_Vector(benchmark::State& state)
    {
        const std::vector<char> payload(static_cast<std::size_t>(state.range(0)), 'd');
        for (auto _ : state)
        {
            std::vector<char> rest = payload;
            while (!rest.empty())
            {
                const std::size_t n = std::min(c_packet, rest.size());
                std::vector<char> head(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
                rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
                benchmark::DoNotOptimize(head.data());
            }
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
    }
}

BENCHMARK(BM_AppendReserved_ByteArray)->Arg(16)->Arg(256);
BENCHMARK(BM_AppendReserved_Vector)->Arg(16)->Arg(256);
BENCHMARK(BM_AppendGrowing_ByteArray)->Arg(16)->Arg(256);
BENCHMARK(BM_AppendGrowing_Vector)->Arg(16)->Arg(256);
BENCHMARK(BM_Copy_ByteArray)->Arg(1600)->Arg(160000)->Arg(1600000);
BENCHMARK(BM_Copy_Vector)->Arg(1600)->Arg(160000)->Arg(1600000);
BENCHMARK(BM_CutFront_ByteArray)->Arg(0)->Arg(100000);
BENCHMARK(BM_CutFront_Vector)->Arg(0)->Arg(100000);
BENCHMARK(BM_Drain_ByteArray)->Arg(16000)->Arg(160000);
BENCHMARK(BM_Drain_Vector)->Arg(16000)->Arg(160000);
