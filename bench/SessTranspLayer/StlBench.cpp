// Session transport layer speed, each beside its reference in the same run:
//  - payload throughput of a client and server pair over an in-memory channel exchanging 1600-byte
//    packets (1568 bytes of payload each; the server echoes every payload, and both directions
//    count; the client keeps a window of packets in flight), on one message thread (/1) and on one
//    thread each (/2), beside
//    the protocol's own CRC floor: the CRC work one crossing of a packet needs whatever the code
//    around it, with the function the layer uses (StlPacket::Crc32, ISA-L): the sender computes
//    the header CRC and the data CRC it writes, the receiver computes both again to check them
//    ("vs_floor", a crossing's time as a multiple of the floor's), and beside a baseline that
//    copies the payload and computes its CRC once ("vs_baseline", the pair's share of its rate);
//  - the parser on random junk, on junk made only of magic words, on crafted headers whose data
//    checks overlap (one every 32 bytes, each with a wrong data CRC), and on one large packet
//    arriving in 1600-byte pieces, at two sizes each: equal bytes per second at both sizes means
//    linear.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogRoot.h"
#include "SessTranspLayer/IStl2Owner.h"
#include "SessTranspLayer/MemoryChannel.h"
#include "SessTranspLayer/StlConnection.h"
#include "SessTranspLayer/StlPacket.h"
#include "SessTranspLayer/StlPacketSerializer.h"
#include "Utils/ByteArray.h"
#include "Utils/DelayInit.h"
#include "Utils/Random.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

using namespace SessTranspLayer;

namespace
{
    const std::size_t c_piece = 1600;
    const std::size_t c_payload = c_piece - StlPacket::c_headerSize;  // one packet fills one piece
    const int c_packetsPerIteration = 1024;
    // The pair's iteration: enough packets that the benchmark thread's wake-up at its end stays out
    // of the measure.
    const int c_pairPacketsPerIteration = 8192;
    // Packets the pair keeps in flight, bounded like a real channel's: an unbounded burst of a whole
    // iteration made the allocator grow and trim its heap every iteration (page faults), work of
    // neither side.
    const int c_window = 32;

    std::atomic<double> g_baselineRate{0};
    std::atomic<double> g_floorRate{0};

    double Seconds(std::chrono::steady_clock::time_point start)
    {
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        return std::max(d.count(), 1e-9);
    }

    Utils::ByteArray Payload(std::size_t size)
    {
        Utils::ByteArray a(size, 0, 0);
        Platform::byte* p = a.GetDataForWrite();
        for (std::size_t i = 0; i < size; ++i)
            p[i] = static_cast<Platform::byte>(i * 31 + 7);
        return a;
    }

    // Copies the payload and computes its CRC 'passes' times a packet; returns the payload rate.
    double CopyAndCrc(benchmark::State& state, int passes)
    {
        const Utils::ByteArray payload = Payload(c_payload);
        std::vector<std::uint8_t> dst(c_payload);
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            for (int i = 0; i < c_packetsPerIteration; ++i)
            {
                for (int pass = 0; pass < passes; ++pass)
                {
                    std::memcpy(dst.data(), payload.GetData(), c_payload);
                    benchmark::DoNotOptimize(StlPacket::Crc32(dst.data(), c_payload));
                    benchmark::ClobberMemory();
                }
            }
        }
        const double bytes = static_cast<double>(state.iterations()) * c_packetsPerIteration * c_payload;
        state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
        return bytes / Seconds(start);
    }

    // The payload copied and its CRC computed once (no goal).
    void BM_CopyAndCrcBaseline(benchmark::State& state)
    {
        g_baselineRate.store(CopyAndCrc(state, 1));
    }

    // What the protocol cannot do without, per crossing: the header CRC and the data CRC, each
    // computed by the sender to write it and by the receiver to check it.
    void BM_CrcFloor(benchmark::State& state)
    {
        const Utils::ByteArray payload = Payload(c_payload);
        const Utils::ByteArray header = Payload(StlPacket::c_headerSize);
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            for (int i = 0; i < c_packetsPerIteration; ++i)
            {
                for (int side = 0; side < 2; ++side)
                {
                    benchmark::DoNotOptimize(StlPacket::Crc32(header.GetData(), StlPacket::c_headerCrcSpan));
                    benchmark::DoNotOptimize(StlPacket::Crc32(payload.GetData(), c_payload));
                    benchmark::ClobberMemory();
                }
            }
        }
        const double bytes = static_cast<double>(state.iterations()) * c_packetsPerIteration * c_payload;
        state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
        g_floorRate.store(bytes / Seconds(start));
    }

    // The client's owner: keeps a window of packets in flight (each echo that returns lets one more
    // packet go while the iteration's packets last), counts what comes back and wakes the benchmark
    // thread only when the iteration's last packet has returned. Runs on the client's thread.
    class WindowOwner : public IStl2Owner
    {
    public:
        explicit WindowOwner(const Utils::ByteArray& payload) : m_payload(payload) {}

        void Connected(SrcId) override
        {
            m_connected.store(true);
            Wake();
        }
        void ReceiveData(const Utils::ByteArray&, SrcId) override
        {
            ++m_returned;
            if (m_sent < m_target)
                SendOne();
            else if (m_returned == m_target)
                Wake();
        }
        void Disconnected(DiscCause, SrcId) override {}

        // On the client's thread: 'packets' more packets go out, at most 'window' at a time.
        void Start(long long packets, int window)
        {
            m_target += packets;
            for (int i = 0; i < window && m_sent < m_target; ++i)
                SendOne();
        }

        // On the benchmark thread: waits until every packet of the target has returned.
        void WaitReturned(long long target)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cond.wait(lock, [&]() { return m_done >= target; });
        }
        void WaitConnected()
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cond.wait(lock, [&]() { return m_connected.load(); });
        }

        StlConnection* m_conn = nullptr;

    private:
        void SendOne()
        {
            ++m_sent;
            m_conn->Send(m_payload);
        }
        void Wake()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = m_returned;
            m_cond.notify_all();
        }

        const Utils::ByteArray m_payload;
        long long m_target = 0;    // packets to send so far (client's thread)
        long long m_sent = 0;      // (client's thread)
        long long m_returned = 0;  // (client's thread)
        std::atomic<bool> m_connected{false};
        long long m_done = 0;  // m_returned as of the last wake (under the mutex)
        std::mutex m_mutex;
        std::condition_variable m_cond;
    };

    // The server's owner sends every payload straight back (Send is allowed inside ReceiveData).
    class EchoOwner : public IStl2Owner
    {
    public:
        void Connected(SrcId) override {}
        void ReceiveData(const Utils::ByteArray& data, SrcId) override { m_conn->Send(data); }
        void Disconnected(DiscCause, SrcId) override {}

        StlConnection* m_conn = nullptr;
    };

    void BM_StlPairThroughput(benchmark::State& state)
    {
        if (!Utils::DelayInitHost::Inst().InitDone())
            Utils::DelayInitHost::Inst().DoInit();
        // A private log without outputs and with every level off: the benchmark measures the
        // session layer, not the log.
        BvLogV2::LogRoot root([](BvLogV2::LogRoot&) {});
        BvLogV2::Log log(root.RootNode(), "Bench");
        log.SetLevel(0, true);

        // range(0): 1 runs both sides on one message thread, 2 gives each side its own.
        iCore::MsgThread thread("StlBenchCli");
        std::unique_ptr<iCore::MsgThread> other;
        if (state.range(0) == 2)
            other = std::make_unique<iCore::MsgThread>("StlBenchSrv");
        iCore::MsgThread& srvThread = other ? *other : thread;
        EchoOwner server;
        WindowOwner client(Payload(c_payload));
        std::unique_ptr<MemoryChannel> channel;
        std::unique_ptr<StlConnection> srv;
        std::unique_ptr<StlConnection> cli;
        StlConnectionParam sp;
        sp.role = StlConnectionParam::RoleServer;
        channel = std::make_unique<MemoryChannel>(thread, srvThread);
        iCore::MsgThreadFnBlocked(srvThread, [&]() {
            srv = std::make_unique<StlConnection>(sp, log, server, channel->B());
            server.m_conn = srv.get();
        });
        iCore::MsgThreadFnBlocked(thread, [&]() {
            cli = std::make_unique<StlConnection>(StlConnectionParam(), log, client, channel->A());
            client.m_conn = cli.get();
        });
        client.WaitConnected();

        long long expected = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            expected += c_pairPacketsPerIteration;
            iCore::MsgThreadFn(thread, [&]() { client.Start(c_pairPacketsPerIteration, c_window); });
            client.WaitReturned(expected);
        }
        const double seconds = Seconds(start);
        channel.reset();
        iCore::MsgThreadFnBlocked(thread, [&]() { cli.reset(); });
        iCore::MsgThreadFnBlocked(srvThread, [&]() { srv.reset(); });

        // Every payload crossed the channel twice: there and back.
        const double bytes = 2.0 * static_cast<double>(state.iterations()) * c_pairPacketsPerIteration * c_payload;
        state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
        if (g_baselineRate.load() > 0)
            state.counters["vs_baseline"] = bytes / seconds / g_baselineRate.load();
        if (g_floorRate.load() > 0)
            state.counters["vs_floor"] = g_floorRate.load() / (bytes / seconds);
    }

    // ---- the parser -----------------------------------------------------------------------------

    std::vector<Utils::ByteArray> Pieces(const Utils::ByteArray& all)
    {
        std::vector<Utils::ByteArray> out;
        for (std::size_t off = 0; off < all.Size(); off += c_piece)
            out.emplace_back(all.GetData() + off, std::min(c_piece, all.Size() - off));
        return out;
    }

    void RunParser(benchmark::State& state, const std::vector<Utils::ByteArray>& pieces, std::size_t total)
    {
        for (auto _ : state)
        {
            StlPacketSerializer parser;
            std::size_t dropped = 0;
            for (const Utils::ByteArray& p : pieces)
            {
                ParseResult r = parser.ProcessData(p);
                dropped += r.m_dropped;
                benchmark::DoNotOptimize(r.m_packet);
            }
            benchmark::DoNotOptimize(dropped);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(total));
        state.counters["ns_per_MB"] = benchmark::Counter(
            static_cast<double>(total) / (1024.0 * 1024.0) * static_cast<double>(state.iterations()),
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void BM_ParserRandomJunk(benchmark::State& state)
    {
        const std::size_t total = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
        Utils::Random random(12345);
        Utils::ByteArray junk(total, 0, 0);
        Platform::byte* p = junk.GetDataForWrite();
        for (std::size_t i = 0; i < total; ++i)
            p[i] = static_cast<Platform::byte>(random.Next(256));
        RunParser(state, Pieces(junk), total);
    }

    void BM_ParserJunkOfMagics(benchmark::State& state)
    {
        const std::size_t total = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
        Utils::ByteArray junk(total);
        while (junk.Size() < total)
            junk.Append(RecvParser::MagicStr(), false);
        RunParser(state, Pieces(junk), total);
    }

    // Crafted input: every 32 bytes a header with a correct header CRC that announces the rest of
    // the stream as its data (up to the parser's limit) with a wrong data CRC, so that every
    // candidate's data check would cover nearly all the others'.
    void BM_ParserCraftedHeaders(benchmark::State& state)
    {
        const std::size_t total = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
        const Utils::ByteArray header = StlPacketSerializer::Serialize(StlPacket(1, 2, 3, StlCmd::cmdData, Utils::ByteArray()));
        Utils::ByteArray crafted(total);
        for (std::size_t at = 0; at + StlPacket::c_headerSize <= total; at += StlPacket::c_headerSize)
        {
            Utils::ByteArray h(header.GetData(), header.Size());
            Platform::byte* p = h.GetDataForWrite();
            const std::uint32_t size = static_cast<std::uint32_t>(
                std::min(total - at - StlPacket::c_headerSize, StlPacketSerializer::c_defaultMaxDataSize));
            for (int i = 0; i < 4; ++i)
                p[20 + i] = static_cast<Platform::byte>(size >> (24 - 8 * i));
            const std::uint32_t crc = StlPacket::Crc32(p, StlPacket::c_headerCrcSpan);
            for (int i = 0; i < 4; ++i)
                p[28 + i] = static_cast<Platform::byte>(crc >> (24 - 8 * i));
            crafted.Append(h, false);
        }
        RunParser(state, Pieces(crafted), crafted.Size());
    }

    void BM_ParserLargePacketInPieces(benchmark::State& state)
    {
        const std::size_t size = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
        const Utils::ByteArray wire =
            StlPacketSerializer::Serialize(StlPacket(1, 2, 3, StlCmd::cmdData, Payload(size)));
        RunParser(state, Pieces(wire), wire.Size());
    }
}

BENCHMARK(BM_CopyAndCrcBaseline)->UseRealTime();
BENCHMARK(BM_CrcFloor)->UseRealTime();
BENCHMARK(BM_StlPairThroughput)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(BM_ParserRandomJunk)->Arg(4)->Arg(16);
BENCHMARK(BM_ParserJunkOfMagics)->Arg(1)->Arg(4);
BENCHMARK(BM_ParserCraftedHeaders)->Arg(1)->Arg(4);
BENCHMARK(BM_ParserLargePacketInPieces)->Arg(1)->Arg(8);
