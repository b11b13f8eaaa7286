// The media-bridge protocol against references in the same run:
//  - Exchange: a requesting endpoint sends a SpkMp3Binary of 1 KB or 64 KB and an answering one
//    receives, decodes and dispatches it; the reference is msgpack-cxx packing the same bytes into
//    a buffer and unpacking them, plus one copy of the bytes (the transport's). Goal: at least
//    half the reference's speed.
//  - Receiver: bytes per second of the stream receiver for 1000 and 10000 small packets in one
//    chunk, and for one 1 MB and one 8 MB packet in 1600-byte chunks; the cost per byte should
//    not grow with the count or the size (linear), and sits beside a plain copy of the bytes.
// Logging is off: the log's level checks stay, no text is built.

#include <cstring>
#include <string>
#include <vector>

#include <malloc.h>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <msgpack.hpp>

#include "BvLogV2/DefaultCfg/DevNull.h"
#include "BvLogV2/DefaultCfg/NullFormatter.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogRoot.h"
#include "MbProtocol/MbProto.h"
#include "MbProtocol/PackReceiver.h"
#include "MbProtocol/Packet.h"
#include "RuvirIzedizControl/DataTypes/CommandLists.h"
#include "RuvirIzedizControl/DataTypes/RequestMessages.h"

namespace
{
    using Proto = MbProtocol::MbProto<1, RuvirIzedizControl::RequestList, RuvirIzedizControl::RespList>;

    // Large blocks come from the heap the same way in every case (see the meta-object benchmark).
    const bool g_stableHeap = [] {
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        return true;
    }();

    BvLogV2::Log& QuietLog()
    {
        static BvLogV2::LogRoot root([](BvLogV2::LogRoot& r) {
            r.ChangeDirections([](BvLogV2::LogDirections& d) {
                d.Add({"null", boost::make_shared<BvLogV2::NullFormatter>(), boost::make_shared<BvLogV2::DevNull>()});
            });
        });
        static BvLogV2::Log log(root.RootNode(), "Bench");
        static const bool quiet = (log.SetLevel(0, true), true);
        (void)quiet;
        return log;
    }

    Utils::ByteArray Pattern(std::size_t size)
    {
        Utils::ByteArray res(size);
        res.Resize(size);
        Platform::byte* p = res.GetDataForWrite();
        for (std::size_t i = 0; i < size; ++i)
            p[i] = static_cast<Platform::byte>(i * 131);
        return res;
    }

    void Exchange(benchmark::State& state)
    {
        RuvirIzedizControl::SpkMp3Binary message;
        message.m_data = Pattern(static_cast<std::size_t>(state.range(0)));
        std::size_t received = 0;
        Proto answerer(true, QuietLog(), [](const Utils::ByteArray&) {}, [&received](const MbProtocol::Packet& p) {
            received += p.As<RuvirIzedizControl::SpkMp3Binary>()->m_data.Size();
            return true;
        });
        Proto requester(false, QuietLog(), [&answerer](const Utils::ByteArray& packet) { answerer.PutData(packet); },
                        [](const MbProtocol::Packet&) { return true; });
        for (auto _ : state)
            requester.Send(0, 0, message);
        benchmark::DoNotOptimize(received);
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    }

    struct DirectBinary
    {
        std::vector<char> m_data;
        MSGPACK_DEFINE(m_data);
    };

    void ExchangeReference(benchmark::State& state)
    {
        DirectBinary message;
        message.m_data.resize(static_cast<std::size_t>(state.range(0)));
        for (std::size_t i = 0; i < message.m_data.size(); ++i)
            message.m_data[i] = static_cast<char>(i * 131);
        for (auto _ : state)
        {
            msgpack::sbuffer packed;
            msgpack::pack(packed, message);
            std::vector<char> carried(packed.data(), packed.data() + packed.size());  // the transport's copy
            const msgpack::object_handle handle = msgpack::unpack(carried.data(), carried.size());
            DirectBinary received;
            handle.get().convert(received);
            benchmark::DoNotOptimize(received.m_data.data());
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    }

    // 'count' StreamStopData packets of 99 bytes each, back to back.
    Utils::ByteArray SmallPackets(int count)
    {
        RuvirIzedizControl::StreamStopData message;
        message.m_name = std::string(70, 's');
        std::vector<Utils::ByteArray> sent;
        Proto requester(false, QuietLog(), [&sent](const Utils::ByteArray& p) { sent.push_back(p); },
                        [](const MbProtocol::Packet&) { return true; });
        for (int i = 0; i < count; ++i)
            requester.Send(0, 0, message);
        Utils::ByteArray all(sent.size() * sent[0].Size());
        for (const Utils::ByteArray& p : sent)
            all.Append(p, false);
        return all;
    }

    void ReceiverPacketsInOneChunk(benchmark::State& state)
    {
        const Utils::ByteArray chunk = SmallPackets(static_cast<int>(state.range(0)));
        const RuvirIzedizControl::RequestList requests;
        for (auto _ : state)
        {
            MbProtocol::PackReceiver receiver(1, requests);
            receiver.Put(chunk);
            while (const boost::shared_ptr<MbProtocol::Packet> p = receiver.PeekPacket())
                benchmark::DoNotOptimize(p.get());
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.Size()));
    }

    void ReceiverPacketInSmallChunks(benchmark::State& state)
    {
        RuvirIzedizControl::SpkMp3Binary message;
        message.m_data = Pattern(static_cast<std::size_t>(state.range(0)));
        const Utils::ByteArray packet = MbProtocol::MakePacket(MbProtocol::PackHeader{1, 13, 0, 0, 1}, message);
        const std::vector<Utils::ByteArray> chunks = packet.SplitBySize(1600);
        const RuvirIzedizControl::RequestList requests;
        for (auto _ : state)
        {
            MbProtocol::PackReceiver receiver(1, requests);
            for (const Utils::ByteArray& chunk : chunks)
            {
                receiver.Put(chunk);
                benchmark::DoNotOptimize(receiver.PeekPacket().get());
            }
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.Size()));
    }

    void CopyReference(benchmark::State& state)
    {
        const Utils::ByteArray source = Pattern(static_cast<std::size_t>(state.range(0)));
        std::vector<char> target(source.Size());
        for (auto _ : state)
        {
            std::memcpy(target.data(), source.GetData(), source.Size());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    }
}

BENCHMARK(Exchange)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(ExchangeReference)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(ReceiverPacketsInOneChunk)->Arg(1000)->Arg(10000);
BENCHMARK(ReceiverPacketInSmallChunks)->Arg(1024 * 1024)->Arg(8 * 1024 * 1024);
BENCHMARK(CopyReference)->Arg(1024 * 1024)->Arg(8 * 1024 * 1024);
