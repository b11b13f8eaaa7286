// Shared-memory transport speed, each beside its reference in the same run:
//  - the ring: 1 MB written into a ring and read out again, in as large pieces as the ring takes
//    (what one poll moves), beside memcpy of the same 1 MB ("vs_memcpy": the ring's share of the
//    memcpy rate; the ring copies each byte twice, into the ring and out into the reader's reused
//    buffer, as the transport's poll does, so about 0.5 is its bound), for the self-test's rings
//    of 4 KB, the default 16 KB and 1 MB;
//  - end to end: this process as the server and a peer process (shmem_peer) as the client that
//    echoes every byte, both polling every millisecond; bytes that came back per second, for the
//    default rings of 16 KB and for rings of 1 MB.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include <QProcess>
#include <benchmark/benchmark.h>

#include "QtSharedMemTransp/SharedMemRing.h"
#include "QtSharedMemTransp/SharedMemTransp.h"
#include "Utils/DelayInit.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

using namespace QtSharedMemTransp;

namespace
{
    constexpr std::size_t c_mb = 1024 * 1024;

    std::atomic<double> g_memcpyRate{0};

    double Seconds(std::chrono::steady_clock::time_point start)
    {
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        return std::max(d.count(), 1e-9);
    }

    std::vector<Platform::byte> Source(std::size_t size)
    {
        std::vector<Platform::byte> v(size);
        for (std::size_t i = 0; i < size; ++i)
            v[i] = static_cast<Platform::byte>(i * 31 + 7);
        return v;
    }

    void BM_MemcpyReference(benchmark::State& state)
    {
        const std::vector<Platform::byte> src = Source(c_mb);
        std::vector<Platform::byte> dst(c_mb);
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            std::memcpy(dst.data(), src.data(), c_mb);
            benchmark::ClobberMemory();
        }
        const double bytes = static_cast<double>(state.iterations()) * c_mb;
        state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
        g_memcpyRate.store(bytes / Seconds(start));
    }

    void BM_RingWriteRead(benchmark::State& state)
    {
        const auto size = static_cast<std::uint32_t>(state.range(0));
        std::vector<std::uint32_t> ring(2 + size / 4 + 1, 0);
        Buff writer(ring.data(), size, Buff::Writer);
        Buff reader(ring.data(), size, Buff::Reader);
        const std::vector<Platform::byte> src = Source(c_mb);
        Utils::ByteArray received;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            std::size_t done = 0;
            while (done < c_mb)
            {
                writer.LoadPeer();
                const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(writer.BytesForWrite(), c_mb - done));
                writer.Write(src.data() + done, n);
                done += n;
                reader.LoadPeer();
                reader.Read(received);
                benchmark::DoNotOptimize(received.GetData());
            }
        }
        const double bytes = static_cast<double>(state.iterations()) * c_mb;
        state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
        if (g_memcpyRate.load() > 0)
            state.counters["vs_memcpy"] = bytes / Seconds(start) / g_memcpyRate.load();
    }

    // The server side of the end-to-end run: keeps a window of bytes in flight and counts what
    // comes back; the benchmark thread waits for a target.
    class EchoPump
    {
    public:
        EchoPump(std::size_t chunk, std::size_t window) : m_chunk(Source(chunk).data(), chunk), m_window(window) {}

        void OnEvent(const Event& e)
        {
            if (boost::get<Event::StateChanged>(&e))
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_state = m_transp->GetStatus().state;
                m_cond.notify_all();
                return;
            }
            const Event::Data* data = boost::get<Event::Data>(&e);
            if (!data)
                return;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received += data->data.Size();
            if (m_received >= m_target)
                m_cond.notify_all();
            Fill();
        }

        // On the transport's thread: the target grows and sending resumes.
        void Add(std::size_t bytes)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_target += bytes;
            Fill();
        }

        // Waits (30 s at most) until cond holds; true when it did with the transport connected.
        template<class TCond>
        bool Wait(TCond cond)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            return m_cond.wait_for(lock, std::chrono::seconds(30), [&]() { return cond(*this); }) &&
                   m_state == Status::Connected;
        }

        std::unique_ptr<ITransp> m_transp;
        Status::State m_state = Status::Initial;
        std::size_t m_received = 0;
        std::size_t m_target = 0;

    private:
        void Fill()
        {
            if (m_state != Status::Connected)
                return;
            while (m_sent < m_target && m_sent - m_received + m_chunk.Size() <= m_window)
            {
                m_transp->Send(m_chunk);
                m_sent += m_chunk.Size();
            }
        }

        const Utils::ByteArray m_chunk;
        const std::size_t m_window;
        std::size_t m_sent = 0;
        std::mutex m_mutex;
        std::condition_variable m_cond;
    };

    void BM_TwoProcessEcho(benchmark::State& state)
    {
        if (!Utils::DelayInitHost::Inst().InitDone())
            Utils::DelayInitHost::Inst().DoInit();
        const int ring = static_cast<int>(state.range(0));
        const std::wstring name = L"BvShmBench_" + std::to_wstring(getpid()) + L"_" + std::to_wstring(ring);
        iCore::MsgThread thread("ShmBench");
        EchoPump pump(static_cast<std::size_t>(ring) / 2, static_cast<std::size_t>(ring) * 4);
        iCore::MsgThreadFnBlocked(thread, [&]() {
            ServerProfile p;
            p.name = name;
            p.callback = [&pump](const Event& e) { pump.OnEvent(e); };
            p.pollIntervalMs = 1;
            p.srvToCliSize = ring;
            p.cliToSrvSize = ring;
            pump.m_transp = CreateServer(p);
        });
        QProcess peer;
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);  // its state lines stay in the pipe
        peer.start(BV_SHMEM_PEER, {"client", QString::fromStdWString(name), "1"});
        if (!pump.Wait([](const EchoPump& p) { return p.m_state != Status::Initial; }))
        {
            state.SkipWithError("the peer did not connect");
        }

        const std::size_t perIteration = 8 * c_mb;
        std::size_t expected = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            expected += perIteration;
            iCore::MsgThreadFn(thread, [&pump, perIteration]() { pump.Add(perIteration); });
            if (!pump.Wait([expected](const EchoPump& p) {
                    return p.m_received >= expected || p.m_state != Status::Connected;
                }))
            {
                state.SkipWithError("the echo stopped");
                break;
            }
        }
        const double seconds = Seconds(start);
        iCore::MsgThreadFnBlocked(thread, [&]() { pump.m_transp.reset(); });
        peer.write("q\n");
        peer.waitForFinished(5000);
        state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * perIteration));
        state.counters["MB_per_s"] = static_cast<double>(state.iterations()) * perIteration / c_mb / seconds;
    }
}

BENCHMARK(BM_MemcpyReference);
BENCHMARK(BM_RingWriteRead)->Arg(4096)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_TwoProcessEcho)->Arg(16384)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
