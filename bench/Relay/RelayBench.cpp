// The relay's speed and footprint, each beside its reference in the same run. This program is the
// host (the host emulator's host, in process) and the remote side (the remote peer); it loads the
// built plug-in, which starts the stand-in media module as a process of its own.
//  - Relay/EchoThroughput: seeded bytes from the remote peer through the plug-in to the media
//    module, echoed back and checked, 256 KiB in flight; beside Raw/EchoThroughput, the same
//    frames and window over loopback TCP straight between this process and a media module it
//    starts itself ("vs_raw": the relay's share of the raw rate; the goal is at least 0.5).
//  - CPU per relayed MiB: the plug-in's threads during Relay/EchoThroughput ("plugin_cpu_ns_per_MiB"),
//    beside a minimal relay written directly on sockets (Raw/MinimalRelay: one thread forwarding
//    between a socket pair and the module's TCP connection, "relay_cpu_ns_per_MiB"); "vs_minimal"
//    is the plug-in's CPU per MiB over the minimal relay's.
//  - Module to remote through a host whose link completes c_linkRate bytes a second
//    (Relay/ModuleToRemoteLimited): the media module sends without a window of its own and the
//    plug-in holds it back to the link's pace; "vs_link" is the rate, until the link has completed
//    every write, as a share of the link's (the goal is at least 0.9), "plugin_cpu_ns_per_MiB" the
//    plug-in's threads' CPU per MiB moved, "vs_minimal" that over the minimal relay's.
//  - One 100-byte message and its echo: Relay/RoundTrip100 (the remote peer sending the next one
//    from its own thread when the echo is back) beside Raw/RoundTrip100.
//  - Module to remote through a host that completes writes only once more than a number of them
//    wait (RelayLag/<lag>; 150 is the observed client, --real-client), its link carrying 4 MB a
//    second: a host-emulator process of its own per run, timing a 64 MiB blast from the module
//    (manual time; about 17 s a run, the link's pace: what a host's need costs shows against a
//    link, not against a host that takes everything at once); "vs_lag1" is the time
//    over the median of RelayLag/1 (a host that completes at once) in the same run (the goal: at
//    most 1.5 up to lag 900, 3 above). BV_RELAY_LAG_MIB (1 to 64) sets a smaller blast, for a short
//    run that only checks the rows still work. RelayLagUnlimited/<lag>: the same behind a link
//    without a rate limit, where a host's start shows: "over_lag1_ms" is the time beyond the median
//    of RelayLagUnlimited/1 (the goals: the observed client at most 600 ms, once per channel; a
//    need above the start's 256 KiB, lag 200 and more, half of lag 1, the one 4 s wait at the cap
//    and the probe's growth past it to the need at 1 MiB a second; a need above the 384 KiB cap,
//    lag 500 and more, is believed once the host has stopped for it twice, a stall each (100 ms,
//    then a quarter above the gap it follows), counted as 250 ms: 4150, 4225, 4800 and 5420 ms for
//    lags 200, 256, 500 and 975, whose writes average about 1,380 bytes; every 20 writes from 160 to
//    400 the same sum, bench/goals.py's LagGoalMs).
//  - Peak memory while a stalled media module stops reading and the remote side keeps sending
//    (StalledModule/<MiB sent>): a host-emulator process of its own per run; "peak_MiB" is its peak
//    resident size, beside the same run sending nothing (StalledModule/0).
//
// Each ratio divides by the median of the reference's repetitions (with --benchmark_repetitions,
// every repetition of a reference runs before the relay's).
//
// The plug-in loads once per process, so the benchmarks share it; they run in the order written.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Host.h"
#include "RelayFrames.h"
#include "RemotePeer.h"
#include "VMware/Shared/ChannelEntryPoints.h"

extern char** environ;

namespace
{
    constexpr std::size_t c_echoBytes = 1024 * 1024;
    constexpr std::size_t c_window = 256 * 1024;
    constexpr std::size_t c_frame = 16 * 1024;
    constexpr std::uint64_t c_linkRate = 16000000;  // 16 MB/s
    // The host completes writes only once more than this many wait (as an observed client does);
    // the last ones of a stream stay outstanding until more writes come.
    constexpr std::size_t c_hostLag = 150;
    constexpr int c_warmUpEchoes = 8;
    constexpr std::size_t c_blastBytes = 16 * 1024 * 1024;

    // One value per repetition of a reference benchmark, and their median. The runner calls a
    // benchmark first with growing iteration counts until one run is long enough, then runs the
    // other repetitions with that count: a run with more iterations than the one before replaces
    // that one's value (it was a trial), so one value stays per repetition. The relay's
    // repetitions divide by the median of the repetitions run so far (all of them, as the
    // reference's repetitions run before the relay's).
    class RepetitionMedian
    {
    public:
        void Add(benchmark::IterationCount iterations, double value)
        {
            if (!m_values.empty() && iterations > m_lastIterations)
                m_values.back() = value;
            else
                m_values.push_back(value);
            m_lastIterations = iterations;
        }

        // 0 until a repetition has run.
        double Median() const
        {
            if (m_values.empty())
                return 0;
            std::vector<double> sorted = m_values;
            std::sort(sorted.begin(), sorted.end());
            const std::size_t mid = sorted.size() / 2;
            return sorted.size() % 2 == 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
        }

        // 'value' over the median; 0 until a repetition has run.
        double Ratio(double value) const
        {
            const double median = Median();
            return median > 0 ? value / median : 0;
        }

    private:
        std::vector<double> m_values;
        benchmark::IterationCount m_lastIterations = 0;
    };

    // Benchmarks run one at a time, on the main thread.
    RepetitionMedian g_rawRate;
    RepetitionMedian g_rawRoundTripUs;
    RepetitionMedian g_minimalCpuPerMiB;

    // ---- small helpers ----------------------------------------------------------------------------

    std::string TempFolder()
    {
        std::string templ = "/tmp/bv-relay-bench-XXXXXX";
        if (::mkdtemp(&templ[0]) == nullptr)
            throw std::runtime_error("mkdtemp");
        return templ;
    }

    // The CPU time, in ns, a thread of this process has used (from the scheduler's statistics).
    std::uint64_t ThreadCpuNs(const std::string& tid)
    {
        std::ifstream in("/proc/self/task/" + tid + "/schedstat");
        std::uint64_t ns = 0;
        in >> ns;
        return ns;
    }

    std::set<std::string> Threads()
    {
        std::set<std::string> tids;
        if (DIR* dir = ::opendir("/proc/self/task"))
        {
            while (const dirent* e = ::readdir(dir))
                if (e->d_name[0] != '.')
                    tids.insert(e->d_name);
            ::closedir(dir);
        }
        return tids;
    }

    pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const posix_spawn_file_actions_t* actions = nullptr)
    {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> envText;
        for (char** e = environ; *e != nullptr; ++e)
            envText.emplace_back(*e);
        envText.insert(envText.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (std::string& e : envText)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
            throw std::runtime_error("cannot start " + args[0]);
        return pid;
    }

    void WriteAll(int fd, const std::uint8_t* data, std::size_t size)
    {
        while (size > 0)
        {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::runtime_error("send failed");
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    // ---- the raw pair: this process and a media module it starts, over loopback TCP ---------------

    class RawModule
    {
    public:
        RawModule()
        {
            const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                throw std::runtime_error("cannot listen");
            m_child = Spawn({BV_MEDIA_MODULE, "VMware", std::to_string(::getpid()),
                             "127.0.0.1:" + std::to_string(ntohs(address.sin_port))});
            m_fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            ::close(listener);
            const int one = 1;
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Relay::Frame hello;
            if (!ReadFrame(hello) || hello.m_type != 'H')
                throw std::runtime_error("no hello from the media module");
        }

        ~RawModule()
        {
            ::close(m_fd);
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }

        int Fd() const { return m_fd; }

        // Seeded bytes to the module and their echo back, checked, with a window in flight.
        void Echo(std::size_t bytes, std::uint64_t seed) { EchoOver(m_fd, m_parser, bytes, seed); }

        // Sends frames through fd and checks the echo that comes back on it.
        static void EchoOver(int fd, Relay::FrameParser& parser, std::size_t bytes, std::uint64_t seed)
        {
            Relay::ByteStream out(seed);
            Relay::ByteStream check(seed);
            std::size_t sent = 0;
            std::size_t back = 0;
            std::vector<std::uint8_t> frame;
            std::uint8_t buffer[64 * 1024];
            while (back < bytes)
            {
                while (sent < bytes && sent - back < c_window)
                {
                    const std::size_t size = std::min(c_frame, bytes - sent);
                    frame.clear();
                    out.Fill(Relay::AppendFrameSpace(frame, 'D', size), size);
                    WriteAll(fd, frame.data(), frame.size());
                    sent += size;
                }
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    throw std::runtime_error("the echo ended");
                parser.Feed(buffer, static_cast<std::size_t>(n));
                Relay::Frame f;
                while (parser.Next(f))
                {
                    if (f.m_type != 'D' || check.Check(f.m_data, f.m_size) != f.m_size)
                        throw std::runtime_error("the echo differs");
                    back += f.m_size;
                }
            }
        }

    private:
        bool ReadFrame(Relay::Frame& frame)
        {
            std::uint8_t buffer[4096];
            while (!m_parser.Next(frame))
            {
                const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return false;
                m_parser.Feed(buffer, static_cast<std::size_t>(n));
            }
            return true;
        }

        pid_t m_child = 0;
        int m_fd = -1;
        Relay::FrameParser m_parser;
    };

    // A minimal relay on sockets: one thread forwards between a socket pair (the channel's stand-in)
    // and the media module's TCP connection, both ways, without a copy it does not need.
    class MinimalRelay
    {
    public:
        MinimalRelay()
        {
            int pair[2];
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
            m_near = pair[0];
            m_far = pair[1];
            m_thread = std::thread([this]() { Loop(); });
        }

        ~MinimalRelay()
        {
            m_stop = true;
            m_thread.join();
            ::close(m_near);
            ::close(m_far);
        }

        int ClientFd() const { return m_near; }
        Relay::FrameParser& Parser() { return m_parser; }

        std::uint64_t CpuNs()
        {
            clockid_t clock;
            timespec ts{};
            if (::pthread_getcpuclockid(m_thread.native_handle(), &clock) != 0 || ::clock_gettime(clock, &ts) != 0)
                return 0;
            return std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
        }

    private:
        void Loop()
        {
            const int a = m_far;
            const int b = m_module.Fd();
            ::fcntl(a, F_SETFL, ::fcntl(a, F_GETFL) | O_NONBLOCK);
            ::fcntl(b, F_SETFL, ::fcntl(b, F_GETFL) | O_NONBLOCK);
            std::vector<std::uint8_t> toModule;
            std::vector<std::uint8_t> toClient;
            std::uint8_t buffer[64 * 1024];
            while (!m_stop)
            {
                pollfd p[2] = {{a, short(POLLIN | (toClient.empty() ? 0 : POLLOUT)), 0},
                               {b, short(POLLIN | (toModule.empty() ? 0 : POLLOUT)), 0}};
                if (::poll(p, 2, 20) <= 0)
                    continue;
                Move(a, b, p[0].revents, buffer, sizeof buffer, toModule);
                Move(b, a, p[1].revents, buffer, sizeof buffer, toClient);
                Flush(b, p[1].revents, toModule);
                Flush(a, p[0].revents, toClient);
            }
        }

        static void Move(int from, int to, short revents, std::uint8_t* buffer, std::size_t size,
                         std::vector<std::uint8_t>& pending)
        {
            if ((revents & POLLIN) == 0)
                return;
            const ssize_t n = ::recv(from, buffer, size, 0);
            if (n <= 0)
                return;
            if (pending.empty())
            {
                const ssize_t w = ::send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                const std::size_t done = w > 0 ? static_cast<std::size_t>(w) : 0;
                pending.insert(pending.end(), buffer + done, buffer + n);
                return;
            }
            pending.insert(pending.end(), buffer, buffer + n);
        }

        static void Flush(int to, short revents, std::vector<std::uint8_t>& pending)
        {
            if ((revents & POLLOUT) == 0 || pending.empty())
                return;
            const ssize_t w = ::send(to, pending.data(), pending.size(), MSG_NOSIGNAL);
            if (w > 0)
                pending.erase(pending.begin(), pending.begin() + w);
        }

        RawModule m_module;
        int m_near = -1;
        int m_far = -1;
        Relay::FrameParser m_parser;
        std::atomic<bool> m_stop{false};
        std::thread m_thread;
    };

    // ---- the plug-in in this process ----------------------------------------------------------------

    class PluginRelay
    {
    public:
        static PluginRelay& Instance()
        {
            static PluginRelay* g_relay = new PluginRelay();  // lives until exit, as a host keeps its plug-in
            return *g_relay;
        }

        // What the peer printed for the command goes with the failure.
        void Command(const std::vector<std::string>& fields)
        {
            m_out.str(std::string());
            if (m_peer->Command(fields) != 0)
                throw std::runtime_error("peer command failed: " + fields.at(0) + "\n" + m_out.str());
        }

        HostEmu::Host& Host() { return *m_host; }

        std::uint64_t PluginCpuNs() const
        {
            std::uint64_t total = 0;
            for (const std::string& tid : Threads())
                if (m_before.count(tid) == 0)
                    total += ThreadCpuNs(tid);
            return total;
        }

    private:
        PluginRelay()
        {
            const std::string folder = TempFolder();
            ::setenv("TMPDIR", folder.c_str(), 1);
            ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
            ::unsetenv("RUVIRIZEDIZ_RECORD");
            RemotePeer::StartOwnFramework();
            HostEmu::HostConfig config;
            config.recordStreams = false;
            config.completeLag = c_hostLag;
            m_host = &HostEmu::Host::Create(config);
            RemotePeer::PeerConfig peer;
            peer.m_window = c_window;
            m_peer = std::make_unique<RemotePeer::Peer>(*m_host, m_out, peer);
            // The link's pacing thread starts with its first rate and stays: start it now, idle.
            m_host->SetLinkRate(c_linkRate);
            m_host->SetLinkRate(0);
            m_before = Threads();  // the host's (the link's too) and the peer's own threads

            void* module = ::dlopen(BV_PLUGIN_MODULE, RTLD_NOW | RTLD_LOCAL);
            if (module == nullptr)
                throw std::runtime_error(std::string("cannot load the plug-in: ") + ::dlerror());
            auto entry = reinterpret_cast<VirtualChannelEntryExFn>(::dlsym(module, "VirtualChannelEntryEx"));
            std::int32_t result = 0;
            m_host->Thread().Run([&]() { result = entry(m_host->ExTable(), m_host->EntryInitHandle()); });
            if (result != 1)
                throw std::runtime_error("the plug-in's entry failed");
            m_host->Thread().Run([&]() { m_host->Connect("bench"); });
            Command({"peer-wait-session", "up"});
            Command({"peer-wait-module", "1"});
            // The first megabytes wait while the plug-in learns what this host needs waiting before
            // it completes (about 1.3 s, once per session): left out, so each benchmark measures the
            // relay as it runs, and a repetition's iteration count is not set by that wait.
            for (int i = 0; i < c_warmUpEchoes; ++i)
                Command({"peer-echo", std::to_string(c_echoBytes)});
        }

        std::ostringstream m_out;  // the peer's lines of the command under way
        HostEmu::Host* m_host = nullptr;
        std::unique_ptr<RemotePeer::Peer> m_peer;
        std::set<std::string> m_before;
    };

    // ---- throughput and CPU -------------------------------------------------------------------------

    void RawEchoThroughput(benchmark::State& state)
    {
        RawModule module;
        std::uint64_t seed = 1;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
            module.Echo(c_echoBytes, ++seed);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double rate = 2.0 * c_echoBytes * state.iterations() / seconds;
        g_rawRate.Add(state.iterations(), rate);
        state.SetBytesProcessed(static_cast<std::int64_t>(2 * c_echoBytes * state.iterations()));
    }

    void RawMinimalRelay(benchmark::State& state)
    {
        MinimalRelay relay;
        std::uint64_t seed = 100;
        const std::uint64_t cpuBefore = relay.CpuNs();
        for (auto _ : state)
            RawModule::EchoOver(relay.ClientFd(), relay.Parser(), c_echoBytes, ++seed);
        const double mib = 2.0 * c_echoBytes * state.iterations() / 1048576.0;
        const double cpuPerMiB = (relay.CpuNs() - cpuBefore) / mib;
        g_minimalCpuPerMiB.Add(state.iterations(), cpuPerMiB);
        state.counters["relay_cpu_ns_per_MiB"] = cpuPerMiB;
        state.SetBytesProcessed(static_cast<std::int64_t>(2 * c_echoBytes * state.iterations()));
    }

    void RelayEchoThroughput(benchmark::State& state)
    {
        PluginRelay& relay = PluginRelay::Instance();
        const std::uint64_t cpuBefore = relay.PluginCpuNs();
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
            relay.Command({"peer-echo", std::to_string(c_echoBytes)});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double rate = 2.0 * c_echoBytes * state.iterations() / seconds;
        const double mib = 2.0 * c_echoBytes * state.iterations() / 1048576.0;
        const double cpuPerMiB = (relay.PluginCpuNs() - cpuBefore) / mib;
        state.counters["vs_raw"] = g_rawRate.Ratio(rate);
        state.counters["plugin_cpu_ns_per_MiB"] = cpuPerMiB;
        state.counters["vs_minimal"] = g_minimalCpuPerMiB.Ratio(cpuPerMiB);
        state.SetBytesProcessed(static_cast<std::int64_t>(2 * c_echoBytes * state.iterations()));
    }

    void RelayModuleToRemoteLimited(benchmark::State& state)
    {
        PluginRelay& relay = PluginRelay::Instance();
        HostEmu::Host& host = relay.Host();
        host.SetLinkRate(c_linkRate);
        const std::uint64_t cpuBefore = relay.PluginCpuNs();
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            relay.Command({"peer-blast", std::to_string(c_blastBytes)});
            // Through the host: until the link has completed every write but those the host keeps
            // back for want of more.
            while (host.Counter("outstanding") > c_hostLag)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double mib = double(c_blastBytes) * state.iterations() / 1048576.0;
        const double cpuPerMiB = (relay.PluginCpuNs() - cpuBefore) / mib;
        host.SetLinkRate(0);
        state.counters["vs_link"] = double(c_blastBytes) * state.iterations() / seconds / c_linkRate;
        state.counters["plugin_cpu_ns_per_MiB"] = cpuPerMiB;
        state.counters["vs_minimal"] = g_minimalCpuPerMiB.Ratio(cpuPerMiB);
        state.SetBytesProcessed(static_cast<std::int64_t>(c_blastBytes * state.iterations()));
    }

    // ---- one small message --------------------------------------------------------------------------

    void RawRoundTrip100(benchmark::State& state)
    {
        RawModule module;
        std::uint64_t seed = 1000;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
            module.Echo(100, ++seed);
        g_rawRoundTripUs.Add(state.iterations(),
                             std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                                 state.iterations());
    }

    // The remote peer sends each message when the echo of the one before is back, on its own thread,
    // as the remote application does; a batch of rounds per command, each round one iteration.
    void RelayRoundTrip100(benchmark::State& state)
    {
        constexpr benchmark::IterationCount c_rounds = 20;
        PluginRelay& relay = PluginRelay::Instance();
        const auto start = std::chrono::steady_clock::now();
        while (state.KeepRunningBatch(c_rounds))
            relay.Command({"peer-echo-rounds", "100", std::to_string(c_rounds)});
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / state.iterations();
        state.counters["round_trip_us"] = us;
        state.counters["vs_raw"] = g_rawRoundTripUs.Ratio(us);
    }

    // ---- a host that completes late -----------------------------------------------------------------

    RepetitionMedian g_lag1Ms;

    // The output of a host-emulator process run with 'args' (after the program and module), "" when
    // it failed.
    std::string RunEmulator(const std::vector<std::string>& extra)
    {
        const std::string folder = TempFolder();
        std::vector<std::string> args{BV_HOST_EMULATOR, "--module", BV_PLUGIN_MODULE};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string out = folder + "/out.txt";
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const pid_t pid = Spawn(args, {"TMPDIR=" + folder, "XDG_DATA_HOME=" + folder + "/data"}, &actions);
        ::posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::ifstream in(out);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
    }

    // The milliseconds between the first two "clock_ms=" lines; -1 when there are not two.
    double ClockSpanMs(const std::string& text)
    {
        std::vector<double> stamps;
        for (std::size_t at = text.find("clock_ms="); at != std::string::npos; at = text.find("clock_ms=", at + 1))
            stamps.push_back(std::stod(text.substr(at + 9)));
        return stamps.size() >= 2 ? stamps[1] - stamps[0] : -1;
    }

    // The RelayLag blast in MiB: BV_RELAY_LAG_MIB, a whole number from 1 to 64 (64 when unset); 0
    // when the setting is no such number.
    std::uint64_t LagBlastMiB()
    {
        const char* text = std::getenv("BV_RELAY_LAG_MIB");
        if (text == nullptr)
            return 64;
        const std::string value(text);
        if (value.empty() || value.size() > 2 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return 0;
        const std::uint64_t mib = std::stoull(value);
        return mib <= 64 ? mib : 0;
    }

    // A blast through a host that completes only once more than state.range(0) writes wait (150:
    // the observed client), its link carrying 'linkRate' a second (none: as fast as the emulator
    // goes); 'lag1' is the reference of the same link, lag 1.
    void RunLag(benchmark::State& state, const char* linkRate, RepetitionMedian& lag1)
    {
        const std::uint64_t mib = LagBlastMiB();
        if (mib == 0)
        {
            const std::string why = "BV_RELAY_LAG_MIB is '" + std::string(std::getenv("BV_RELAY_LAG_MIB")) +
                                    "', not a whole number of MiB from 1 to 64";
            state.SkipWithError(why.c_str());
            return;
        }
        const std::uint64_t blastBytes = mib * 1024 * 1024;
        const auto lag = static_cast<std::size_t>(state.range(0));
        std::vector<std::string> args{"--no-record", "--peer", "--peer-timeout", "120"};
        if (linkRate != nullptr)
            args.insert(args.end(), {"--link-rate", linkRate});
        if (lag == 150)
            args.push_back("--real-client");
        else
            args.insert(args.end(), {"--complete-lag", std::to_string(lag)});
        args.insert(args.end(), {"entry:VirtualChannelEntryEx", "connect", "peer-wait-session:up", "peer-wait-module",
                                 "clock-ms", "peer-blast:" + std::to_string(blastBytes), "clock-ms"});
        double ms = 0;
        for (auto _ : state)
        {
            ms = ClockSpanMs(RunEmulator(args));
            if (ms < 0)
            {
                state.SkipWithError("the emulator's run failed");
                return;
            }
            state.SetIterationTime(ms / 1000);
        }
        if (lag == 1)
            lag1.Add(state.iterations(), ms);
        state.counters["vs_lag1"] = lag1.Ratio(ms);
        state.counters["over_lag1_ms"] = lag1.Median() > 0 ? ms - lag1.Median() : 0;
        state.counters["blast_ms"] = ms;
    }

    void RelayLag(benchmark::State& state) { RunLag(state, "4MB", g_lag1Ms); }

    RepetitionMedian g_unlimitedLag1Ms;

    void RelayLagUnlimited(benchmark::State& state) { RunLag(state, nullptr, g_unlimitedLag1Ms); }

    // ---- a stalled module ---------------------------------------------------------------------------

    // A host-emulator process of its own: the media module stops reading, the remote side sends
    // 'mib' MiB without waiting; its peak resident size in MiB (-1 when the run failed).
    double StalledRunPeakMiB(int mib)
    {
        std::vector<std::string> args{"--no-record", "--no-report", "--peer", "entry:VirtualChannelEntryEx", "connect",
                                      "peer-wait-session:up", "peer-wait-module", "peer-module:stall"};
        if (mib > 0)
            args.push_back("peer-flood:" + std::to_string(std::uint64_t(mib) * 1048576));
        args.push_back("peak-memory");
        std::istringstream in(RunEmulator(args));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("peak_rss_kib=", 0) == 0)
                return std::stoull(line.substr(13)) / 1024.0;
        return -1;
    }

    void StalledModule(benchmark::State& state)
    {
        double peak = 0;
        for (auto _ : state)
            peak = StalledRunPeakMiB(static_cast<int>(state.range(0)));
        state.counters["peak_MiB"] = peak;
    }
}

BENCHMARK(RawEchoThroughput)->Name("Raw/EchoThroughput")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawMinimalRelay)->Name("Raw/MinimalRelay")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RelayEchoThroughput)->Name("Relay/EchoThroughput")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RelayModuleToRemoteLimited)->Name("Relay/ModuleToRemoteLimited")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawRoundTrip100)->Name("Raw/RoundTrip100")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RelayRoundTrip100)->Name("Relay/RoundTrip100")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RelayLag)->Name("RelayLag")->Arg(1)->Arg(150)->Arg(200)->Arg(256)->Arg(280)->Arg(300)->Arg(320)->Arg(500)
    ->Arg(900)->Arg(950)->Arg(975)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
// Behind a link without a rate limit: lag 1, the observed client, every 20 writes from 160 to 400
// (the needs about the start's 256 KiB and the 384 KiB cap), 256, 500 and 975.
BENCHMARK(RelayLagUnlimited)->Name("RelayLagUnlimited")->Arg(1)->Arg(150)->DenseRange(160, 400, 20)->Arg(256)->Arg(500)
    ->Arg(975)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(StalledModule)->Name("StalledModule")->Arg(0)->Arg(16)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
