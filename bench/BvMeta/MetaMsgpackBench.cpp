// The msgpack encoding of meta objects beside msgpack-cxx used directly, in the same run: a
// struct with MSGPACK_DEFINE packed into an sbuffer, then unpacked and converted. Objects hold
// 10, 1000 and 10000 strings (the cost should grow linearly) or a 1 MB byte array. Each case is
// measured as encoding, decoding and the round trip of both; the goal is at least half the
// direct library's speed.
//
// glibc gives heap tops back to the system and maps large blocks afresh by heuristics that react to
// the order of allocations in the whole process; with objects of hundreds of kilobytes either side
// could pay page faults the other escapes depending on which case ran before. The benchmark fixes
// both thresholds so that it measures the encodings, not those heuristics.

#include <cstdint>
#include <string>
#include <vector>

#include <malloc.h>

#include <benchmark/benchmark.h>
#include <msgpack.hpp>

#include "BvMeta/BvMetaMsgpackSerializer.h"
#include "BvMeta/MetaInfo.h"
#include "Utils/ByteArray.h"

namespace
{
    using MetaBase = BvMeta::ObjectBaseCached<BvMeta::DefaultMetaCache>;
    using BvMeta::BvMetaMsgpackSerializer;

    constexpr std::size_t c_binarySize = 1024 * 1024;

    const bool g_stableHeap = [] {
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        return true;
    }();

    class MetaStrings : public MetaBase
    {
    public:
        std::vector<std::string> m_data;
        BV_META_FIELDS(m_data)
    };

    class MetaBinary : public MetaBase
    {
    public:
        Utils::ByteArray m_data;
        BV_META_FIELDS(m_data)
    };

    struct DirectStrings
    {
        std::vector<std::string> m_data;
        MSGPACK_DEFINE(m_data);
    };

    struct DirectBinary
    {
        std::vector<char> m_data;
        MSGPACK_DEFINE(m_data);
    };

    // Names of a realistic length, longer than a short-string buffer.
    std::vector<std::string> Strings(std::size_t n)
    {
        std::vector<std::string> res;
        res.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            res.push_back("audio-device-name-" + std::to_string(i));
        return res;
    }

    std::vector<char> Binary()
    {
        std::vector<char> res(c_binarySize);
        for (std::size_t i = 0; i < res.size(); ++i)
            res[i] = static_cast<char>(i * 131);
        return res;
    }

    template<class TObj>
    TObj MetaObject(benchmark::State& state);

    template<>
    MetaStrings MetaObject<MetaStrings>(benchmark::State& state)
    {
        MetaStrings obj;
        obj.m_data = Strings(static_cast<std::size_t>(state.range(0)));
        return obj;
    }

    template<>
    MetaBinary MetaObject<MetaBinary>(benchmark::State&)
    {
        const std::vector<char> bytes = Binary();
        MetaBinary obj;
        obj.m_data = Utils::ByteArray(bytes.data(), bytes.size());
        return obj;
    }

    template<class TObj>
    TObj DirectObject(benchmark::State& state);

    template<>
    DirectStrings DirectObject<DirectStrings>(benchmark::State& state)
    {
        return DirectStrings{Strings(static_cast<std::size_t>(state.range(0)))};
    }

    template<>
    DirectBinary DirectObject<DirectBinary>(benchmark::State&)
    {
        return DirectBinary{Binary()};
    }

    // ---- meta objects ----------------------------------------------------------------------

    template<class TObj>
    void BM_Encode_Meta(benchmark::State& state)
    {
        const TObj obj = MetaObject<TObj>(state);
        for (auto _ : state)
        {
            Utils::ByteArray out;
            BvMetaMsgpackSerializer::Serialize(obj, out);
            benchmark::DoNotOptimize(out.GetData());
        }
    }

    template<class TObj>
    void BM_Decode_Meta(benchmark::State& state)
    {
        Utils::ByteArray encoded;
        BvMetaMsgpackSerializer::Serialize(MetaObject<TObj>(state), encoded);
        for (auto _ : state)
        {
            TObj obj;
            BvMetaMsgpackSerializer::Deserialize(obj, encoded);
            benchmark::DoNotOptimize(&obj.m_data);
        }
    }

    template<class TObj>
    void BM_RoundTrip_Meta(benchmark::State& state)
    {
        const TObj obj = MetaObject<TObj>(state);
        for (auto _ : state)
        {
            Utils::ByteArray out;
            BvMetaMsgpackSerializer::Serialize(obj, out);
            TObj decoded;
            BvMetaMsgpackSerializer::Deserialize(decoded, out);
            benchmark::DoNotOptimize(&decoded.m_data);
        }
    }

    // ---- msgpack-cxx directly --------------------------------------------------------------

    template<class TObj>
    void BM_Encode_Direct(benchmark::State& state)
    {
        const TObj obj = DirectObject<TObj>(state);
        for (auto _ : state)
        {
            msgpack::sbuffer out;
            msgpack::pack(out, obj);
            benchmark::DoNotOptimize(out.data());
        }
    }

    template<class TObj>
    void BM_Decode_Direct(benchmark::State& state)
    {
        msgpack::sbuffer encoded;
        msgpack::pack(encoded, DirectObject<TObj>(state));
        for (auto _ : state)
        {
            const msgpack::object_handle handle = msgpack::unpack(encoded.data(), encoded.size());
            TObj obj;
            handle.get().convert(obj);
            benchmark::DoNotOptimize(&obj.m_data);
        }
    }

    template<class TObj>
    void BM_RoundTrip_Direct(benchmark::State& state)
    {
        const TObj obj = DirectObject<TObj>(state);
        for (auto _ : state)
        {
            msgpack::sbuffer out;
            msgpack::pack(out, obj);
            const msgpack::object_handle handle = msgpack::unpack(out.data(), out.size());
            TObj decoded;
            handle.get().convert(decoded);
            benchmark::DoNotOptimize(&decoded.m_data);
        }
    }
}

#define BV_STRINGS(bm) BENCHMARK_TEMPLATE(bm, MetaStrings)->Arg(10)->Arg(1000)->Arg(10000)
#define BV_STRINGS_DIRECT(bm) BENCHMARK_TEMPLATE(bm, DirectStrings)->Arg(10)->Arg(1000)->Arg(10000)

BV_STRINGS(BM_Encode_Meta);
BV_STRINGS_DIRECT(BM_Encode_Direct);
BV_STRINGS(BM_Decode_Meta);
BV_STRINGS_DIRECT(BM_Decode_Direct);
BV_STRINGS(BM_RoundTrip_Meta);
BV_STRINGS_DIRECT(BM_RoundTrip_Direct);

BENCHMARK_TEMPLATE(BM_Encode_Meta, MetaBinary);
BENCHMARK_TEMPLATE(BM_Encode_Direct, DirectBinary);
BENCHMARK_TEMPLATE(BM_Decode_Meta, MetaBinary);
BENCHMARK_TEMPLATE(BM_Decode_Direct, DirectBinary);
BENCHMARK_TEMPLATE(BM_RoundTrip_Meta, MetaBinary);
BENCHMARK_TEMPLATE(BM_RoundTrip_Direct, DirectBinary);
