// Loopback TCP through the BvNet sockets (events on message threads, bytes on the network thread)
// beside raw asio doing the same on one io_context thread, in one run:
//  - throughput: 8 MiB sent as 64 KiB arrays, received in chunks of up to 4096 bytes (raw asio
//    reads 4096 bytes a time), with the processor time of the whole process per MiB;
//  - ping-pong: 100-byte messages echoed back, 200 round trips an iteration; beside them the same on
//    raw sockets with the layer's thread model and nothing else (BM_PolledThreadsPingPong: a client
//    and a server thread each writing their own socket, one thread polling both sockets and
//    handing what it reads over, every thread polling without ever sleeping): what the hops
//    between threads alone cost, the fastest any layer built on that model can go.
// Compare bytes_per_second and items_per_second (round trips) of each pair.
#include <benchmark/benchmark.h>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "BvNet/HostAddr.h"
#include "BvNet/ITcpServerToUser.h"
#include "BvNet/ITcpSocketToUser.h"
#include "BvNet/TcpSocket.h"
#include "BvNet/TcpSocketServer.h"
#include "Utils/ByteArray.h"
#include "Utils/DelayInit.h"
#include "Utils/SafeRef.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

namespace
{
    constexpr std::size_t c_chunk = 64 * 1024;
    constexpr std::size_t c_total = 8 * 1024 * 1024;
    constexpr std::size_t c_readSize = 4096;
    constexpr std::size_t c_pingSize = 100;
    constexpr int c_roundTrips = 200;

    void InitOnce()
    {
        static std::once_flag once;
        std::call_once(once, []() {
            if (!Utils::DelayInitHost::Inst().InitDone())
                Utils::DelayInitHost::Inst().DoInit();
        });
    }

    // Counts bytes until a target is reached, then wakes the benchmark thread.
    class Target
    {
    public:
        void Expect(std::size_t bytes)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_target = bytes;
            m_count = 0;
            m_done = false;
        }
        // Returns true when this addition reached the target.
        bool Add(std::size_t bytes)
        {
            m_count += bytes;  // one thread adds
            if (m_count < m_target)
                return false;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
            m_cond.notify_one();
            return true;
        }
        void Wait()
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cond.wait(lock, [this]() { return m_done; });
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_cond;
        std::size_t m_target = 0;
        std::size_t m_count = 0;
        bool m_done = false;
    };

    // The processor time of the whole process so far (every thread), in ns.
    double ProcessCpuNs()
    {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1e9 + t.tv_nsec;
    }

    // Bytes per second and the processor time a MiB took ("cpu_ns_per_MiB", all threads: the
    // sending side included).
    void SetThroughput(benchmark::State& state, double cpuBefore)
    {
        const double bytes = static_cast<double>(state.iterations()) * c_total;
        state.SetBytesProcessed(static_cast<int64_t>(bytes));
        state.counters["cpu_ns_per_MiB"] = (ProcessCpuNs() - cpuBefore) / (bytes / 1048576.0);
    }

    // ---- BvNet ----

    // The server's user: adopts the one connection, counts or echoes what arrives.
    class BvServerSide : public BvNet::ITcpServerToUser, public BvNet::ITcpSocketToUser, public Utils::SafeRefServer
    {
    public:
        void NewConnection(boost::shared_ptr<BvNet::TcpSocket> socket) override
        {
            socket->SetUser(Utils::SafeRef<BvNet::ITcpSocketToUser>(this));
            m_socket = socket;
            m_ready.store(true);
        }
        void ServerError(BvNet::TcpError) override {}
        void Connected(BvNet::SocketId) override {}
        void AllDataSent(BvNet::SocketId) override {}
        void ReceiveData(boost::shared_ptr<BvNet::SocketData> data) override
        {
            if (m_echo)
                m_socket->SendData(data->m_data);
            else
                target.Add(data->m_data.Size());
        }
        void Error(boost::shared_ptr<BvNet::SocketError>) override {}

        Target target;
        bool m_echo = false;
        std::atomic<bool> m_ready{false};
        boost::shared_ptr<BvNet::TcpSocket> m_socket;
    };

    // The client's user: sends the next ping when the previous answer is complete.
    class BvClientSide : public BvNet::ITcpSocketToUser, public Utils::SafeRefServer
    {
    public:
        void Connected(BvNet::SocketId) override { m_connected.store(true); }
        void AllDataSent(BvNet::SocketId) override {}
        void ReceiveData(boost::shared_ptr<BvNet::SocketData> data) override
        {
            m_pending += data->m_data.Size();
            if (m_pending < c_pingSize)
                return;
            m_pending -= c_pingSize;
            if (--m_left > 0)
                m_socket->SendData(m_ping);
            else
                done.Add(1);
        }
        void Error(boost::shared_ptr<BvNet::SocketError>) override {}

        Target done;
        std::atomic<bool> m_connected{false};
        BvNet::TcpSocket* m_socket = nullptr;
        Utils::ByteArray m_ping{Utils::ByteArray(c_pingSize, 0x5A, 0)};
        std::size_t m_pending = 0;
        int m_left = 0;
    };

    class BvPair
    {
    public:
        BvPair() : m_init((InitOnce(), true)), m_serverThread("BenchSrv"), m_clientThread("BenchCli")
        {
            int port = 0;
            iCore::MsgThreadFnBlocked(m_serverThread, [&]() {
                m_server.reset(new BvNet::TcpSocketServer(m_serverThread, Utils::SafeRef<BvNet::ITcpServerToUser>(&server)));
                m_server->Listen(BvNet::HostAddr(BvNet::HostAddr::LoopbackV4, 0));
                port = m_server->Address().Port();
            });
            iCore::MsgThreadFnBlocked(m_clientThread, [&]() {
                m_client.reset(new BvNet::TcpSocket(m_clientThread, Utils::SafeRef<BvNet::ITcpSocketToUser>(&client)));
                client.m_socket = m_client.get();
                m_client->ConnectToHost(BvNet::HostAddr("127.0.0.1", port));
            });
            while (!client.m_connected.load() || !server.m_ready.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        ~BvPair()
        {
            iCore::MsgThreadFnBlocked(m_clientThread, [this]() { m_client.reset(); });
            iCore::MsgThreadFnBlocked(m_serverThread, [this]() {
                server.m_socket.reset();
                m_server.reset();
            });
        }

        void OnClient(const boost::function<void ()>& fn) { iCore::MsgThreadFn(m_clientThread, fn); }
        void OnServer(const boost::function<void ()>& fn) { iCore::MsgThreadFnBlocked(m_serverThread, fn); }

        BvServerSide server;
        BvClientSide client;

    private:
        bool m_init;  // the delayed initialisers run before the first message thread
        iCore::MsgThread m_serverThread;
        iCore::MsgThread m_clientThread;
        std::unique_ptr<BvNet::TcpSocketServer> m_server;
        std::unique_ptr<BvNet::TcpSocket> m_client;
    };

    void BM_BvNetThroughput(benchmark::State& state)
    {
        BvPair pair;
        const Utils::ByteArray chunk(c_chunk, 0x33, 0);
        const double cpuBefore = ProcessCpuNs();
        for (auto _ : state)
        {
            pair.server.target.Expect(c_total);
            pair.OnClient([&pair, &chunk]() {
                for (std::size_t sent = 0; sent < c_total; sent += c_chunk)
                    pair.client.m_socket->SendData(chunk);
            });
            pair.server.target.Wait();
        }
        SetThroughput(state, cpuBefore);
    }

    void BM_BvNetPingPong(benchmark::State& state)
    {
        BvPair pair;
        pair.OnServer([&pair]() { pair.server.m_echo = true; });
        for (auto _ : state)
        {
            pair.client.done.Expect(1);
            pair.OnClient([&pair]() {
                pair.client.m_left = c_roundTrips;
                pair.client.m_socket->SendData(pair.client.m_ping);
            });
            pair.client.done.Wait();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c_roundTrips));
    }

    // ---- raw asio on one io_context thread ----

    using boost::asio::ip::tcp;

    class AsioPair
    {
    public:
        AsioPair() : m_work(boost::asio::make_work_guard(m_io)), m_acceptor(m_io), m_server(m_io), m_client(m_io)
        {
            const tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"), 0);
            m_acceptor.open(ep.protocol());
            m_acceptor.bind(ep);
            m_acceptor.listen();
            std::atomic<int> done{0};
            m_acceptor.async_accept(m_server, [&done](const boost::system::error_code&) { done.fetch_add(1); });
            m_client.async_connect(m_acceptor.local_endpoint(),
                                   [&done](const boost::system::error_code&) { done.fetch_add(1); });
            m_thread = std::thread([this]() { m_io.run(); });
            // The accept and the connect complete on the loop.
            while (done.load() < 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        ~AsioPair()
        {
            boost::asio::post(m_io, [this]() {
                boost::system::error_code ec;
                m_client.close(ec);
                m_server.close(ec);
                m_acceptor.close(ec);
                m_work.reset();
            });
            m_thread.join();
        }

        // Throughput: the server reads in 4096-byte reads and counts.
        void StartCounting()
        {
            m_server.async_read_some(boost::asio::buffer(m_readBuf, c_readSize),
                                     [this](const boost::system::error_code& ec, std::size_t n) {
                                         if (ec)
                                             return;
                                         target.Add(n);
                                         StartCounting();
                                     });
        }

        void SendChunks(std::shared_ptr<std::vector<char>> chunk, std::size_t left)
        {
            if (left == 0)
                return;
            boost::asio::async_write(m_client, boost::asio::buffer(*chunk),
                                     [this, chunk, left](const boost::system::error_code& ec, std::size_t) {
                                         if (!ec)
                                             SendChunks(chunk, left - 1);
                                     });
        }

        // Ping-pong: the server echoes whatever it reads; the client sends the next ping when
        // the previous answer is complete.
        void StartEcho()
        {
            m_server.async_read_some(boost::asio::buffer(m_readBuf, c_readSize),
                                     [this](const boost::system::error_code& ec, std::size_t n) {
                                         if (ec)
                                             return;
                                         boost::asio::async_write(m_server, boost::asio::buffer(m_readBuf, n),
                                                                  [this](const boost::system::error_code& e, std::size_t) {
                                                                      if (!e)
                                                                          StartEcho();
                                                                  });
                                     });
        }

        void Ping()
        {
            boost::asio::async_write(m_client, boost::asio::buffer(m_ping, c_pingSize),
                                     [this](const boost::system::error_code& ec, std::size_t) {
                                         if (ec)
                                             return;
                                         boost::asio::async_read(m_client, boost::asio::buffer(m_pong, c_pingSize),
                                                                 [this](const boost::system::error_code& e, std::size_t) {
                                                                     if (e)
                                                                         return;
                                                                     if (--m_left > 0)
                                                                         Ping();
                                                                     else
                                                                         done.Add(1);
                                                                 });
                                     });
        }

        boost::asio::io_context& Io() { return m_io; }

        Target target;
        Target done;
        int m_left = 0;

    private:
        boost::asio::io_context m_io{1};
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
        tcp::acceptor m_acceptor;
        tcp::socket m_server;
        tcp::socket m_client;
        std::thread m_thread;
        char m_readBuf[c_readSize];
        char m_ping[c_pingSize] = {};
        char m_pong[c_pingSize] = {};
    };

    void BM_AsioThroughput(benchmark::State& state)
    {
        AsioPair pair;
        auto chunk = std::make_shared<std::vector<char>>(c_chunk, 0x33);
        boost::asio::post(pair.Io(), [&pair]() { pair.StartCounting(); });
        const double cpuBefore = ProcessCpuNs();
        for (auto _ : state)
        {
            pair.target.Expect(c_total);
            boost::asio::post(pair.Io(), [&pair, chunk]() { pair.SendChunks(chunk, c_total / c_chunk); });
            pair.target.Wait();
        }
        SetThroughput(state, cpuBefore);
    }

    void BM_AsioPingPong(benchmark::State& state)
    {
        AsioPair pair;
        boost::asio::post(pair.Io(), [&pair]() { pair.StartEcho(); });
        for (auto _ : state)
        {
            pair.done.Expect(1);
            boost::asio::post(pair.Io(), [&pair]() {
                pair.m_left = c_roundTrips;
                pair.Ping();
            });
            pair.done.Wait();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c_roundTrips));
    }

    // ---- the thread model alone, on raw sockets ----

    // A connected loopback TCP pair, Nagle off on both ends (the layer turns it off on accepted
    // sockets; with one message in flight it delays nothing either way). Asio makes and owns the
    // sockets; the floor below uses only their descriptors.
    struct RawTcpPair
    {
        RawTcpPair() : acceptor(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)), client(io), server(io)
        {
            client.connect(acceptor.local_endpoint());
            acceptor.accept(server);
            client.set_option(tcp::no_delay(true));
            server.set_option(tcp::no_delay(true));
        }

        boost::asio::io_context io;
        tcp::acceptor acceptor;
        tcp::socket client;
        tcp::socket server;
    };

    // Writes all of 'size' bytes on a non-blocking send, retrying while the socket is full.
    void SendAll(int fd, const char* data, std::size_t size)
    {
        while (size > 0)
        {
            const ssize_t n = ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
            {
                data += n;
                size -= static_cast<std::size_t>(n);
            }
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;  // the pair is closing
        }
    }

    // The client (the benchmark's thread) and the server write their own sockets; the polling
    // thread reads both (epoll, timeout 0, edge-triggered, each read until EAGAIN) and counts what
    // arrives for each side, which that side polls. No thread ever sleeps.
    class PolledThreads
    {
    public:
        PolledThreads() : m_epoll(::epoll_create1(EPOLL_CLOEXEC))
        {
            if (m_epoll < 0)
                throw std::runtime_error("no epoll");
            if (!Watch(m_client) || !Watch(m_server))
            {
                ::close(m_epoll);
                throw std::runtime_error("epoll_ctl failed");
            }
            m_poller = std::thread([this]() { Poll(); });
            m_echo = std::thread([this]() { Echo(); });
        }
        ~PolledThreads()
        {
            m_stop.store(true);
            m_poller.join();
            m_echo.join();
            ::close(m_epoll);
        }

        // One ping and its whole echo.
        void RoundTrip()
        {
            SendAll(m_client, m_ping, c_pingSize);
            m_clientSeen += c_pingSize;
            while (m_toClient.load(std::memory_order_acquire) < m_clientSeen)
                CpuRelax();
        }

    private:
        static void CpuRelax()
        {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }

        bool Watch(int fd)
        {
            epoll_event event{};
            event.events = EPOLLIN | EPOLLET;
            event.data.fd = fd;
            return ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
        }

        void Poll()
        {
            char buffer[c_readSize];
            epoll_event events[2];
            while (!m_stop.load(std::memory_order_relaxed))
            {
                const int ready = ::epoll_wait(m_epoll, events, 2, 0);
                for (int i = 0; i < ready; ++i)
                {
                    const int fd = events[i].data.fd;
                    std::atomic<std::size_t>& counter = fd == m_server ? m_toServer : m_toClient;
                    ssize_t n;
                    while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                        counter.fetch_add(static_cast<std::size_t>(n), std::memory_order_release);
                }
            }
        }

        void Echo()
        {
            std::size_t echoed = 0;
            while (!m_stop.load(std::memory_order_relaxed))
            {
                const std::size_t arrived = m_toServer.load(std::memory_order_acquire);
                if (arrived == echoed)
                {
                    CpuRelax();
                    continue;
                }
                const std::size_t n = std::min(arrived - echoed, sizeof m_ping);
                SendAll(m_server, m_ping, n);
                echoed += n;
            }
        }

        RawTcpPair m_pair;
        const int m_client = m_pair.client.native_handle();
        const int m_server = m_pair.server.native_handle();
        const int m_epoll;
        char m_ping[c_readSize] = {};
        std::size_t m_clientSeen = 0;
        std::atomic<std::size_t> m_toServer{0};
        std::atomic<std::size_t> m_toClient{0};
        std::atomic<bool> m_stop{false};
        std::thread m_poller;
        std::thread m_echo;
    };

    void BM_PolledThreadsPingPong(benchmark::State& state)
    {
        std::unique_ptr<PolledThreads> threads;
        try
        {
            threads = std::make_unique<PolledThreads>();
        }
        catch (const std::exception& e)
        {
            state.SkipWithError(e.what());
            return;
        }
        for (auto _ : state)
        {
            for (int i = 0; i < c_roundTrips; ++i)
                threads->RoundTrip();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c_roundTrips));
    }
}

BENCHMARK(BM_AsioThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BvNetThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsioPingPong)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BvNetPingPong)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolledThreadsPingPong)->UseRealTime()->Unit(benchmark::kMillisecond);
