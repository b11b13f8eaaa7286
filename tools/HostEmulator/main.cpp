// The host emulator: loads a built plug-in module and drives it as a virtual-desktop client does,
// through its exported entries and the entry-point table only. See Scenario.h for the commands.
//
//   host_emulator --module <path> [options] [--] <command>...
//
// Options (the host's table and behaviour):
//   --cb-size <n>               declared table size (default 40)
//   --marker <word>             the word after the four functions (for example 0x46524450)
//   --null-fn <init|open|close|write>   leave a function out of the table (repeatable)
//   --null-init-handle          the extended entry gets a null init handle
//   --init-rc <n> | --open-rc <n> | --write-rc <n>   host result codes (default 0)
//   --writes <complete|cancel|hold>     what happens to writes (default complete)
//   --complete-lag <n>          completions wait while at most n writes are outstanding (with
//                               --link-rate too: the link then takes batches at its rate)
//   --unterminated-server-name  no zero after the connected event's server name
//   --real-client               as an observed RDP client: table size 80 with the marker word,
//                               unterminated server name, up to 150 writes outstanding, and an
//                               entry answering 0 fails the connection (the scenario stops there)
//   --link-rate <rate>          a slow link: writes complete at this rate, in bytes per second
//                               ("4MB" = 4000000, "4MiB" = 4194304, "500KB", "64KiB"; with
//                               --complete-lag it completes in batches); the scenario's
//                               "link-pause" stops it a while
//   --no-record                 keep no copy of the bytes delivered and written (long runs)
//   --no-report                 print no counters at the end
// The remote peer (tools/RemotePeer), the far side of the channel, with its "peer-..." commands:
//   --peer                      run it: it takes the plug-in's writes and sends through the host
//   --peer-chunk <n>            host chunk size of its packets (default 1600)
//   --peer-window <bytes>       bytes in flight per direction (default 262144)
//   --peer-timeout <s>          limit of its waits (default 60)
//   --progress                  progress lines while its transfers run
// At the end the counters are printed as "key=value" lines. The module is never unloaded: the
// process ends with it loaded, as a host's does.

#include <dlfcn.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Host.h"
#include "RemotePeer.h"
#include "Scenario.h"

namespace
{
    int Usage(const std::string& why)
    {
        std::cerr << "host_emulator: " << why << "\n"
                  << "usage: host_emulator --module <path> [options] [--] <command>...\n"
                  << "remote peer commands (with --peer):\n"
                  << RemotePeer::Peer::Commands();
        return 2;
    }

    std::uint32_t Number(const std::string& text)
    {
        return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
    }

    // "4MB", "4MiB", "500KB", "64KiB" or a plain number of bytes (per second).
    std::uint64_t Rate(const std::string& text)
    {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        const std::string unit = text.substr(used);
        double factor = 0;
        if (unit.empty() || unit == "B")
            factor = 1;
        else if (unit == "KB" || unit == "K")
            factor = 1e3;
        else if (unit == "MB" || unit == "M")
            factor = 1e6;
        else if (unit == "KiB")
            factor = 1024;
        else if (unit == "MiB")
            factor = 1048576;
        if (factor == 0 || value <= 0)
            throw std::invalid_argument("bad rate " + text);
        return static_cast<std::uint64_t>(value * factor);
    }
}

int main(int argc, char** argv)
{
    // Lines of the plug-in's wide console output and of this program's narrow output share the
    // standard output stream.
    std::ios_base::sync_with_stdio(false);
    // The plug-in writes its fatal reports to the error stream from its own threads; tied, that
    // stream would flush the output stream's buffer there while this thread fills it.
    std::cerr.tie(nullptr);
    HostEmu::HostConfig config;
    RemotePeer::PeerConfig peerConfig;
    bool withPeer = false;
    bool report = true;
    std::string module;
    std::vector<std::string> commands;
    try
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::string arg = argv[i];
            const auto value = [&]() -> std::string {
                if (i + 1 >= argc)
                    throw std::invalid_argument("missing value of " + arg);
                return argv[++i];
            };
            if (arg == "--module")
                module = value();
            else if (arg == "--cb-size")
                config.cbSize = Number(value());
            else if (arg == "--marker")
                config.marker = Number(value());
            else if (arg == "--null-fn")
                config.nullFunctions.insert(value());
            else if (arg == "--null-init-handle")
                config.nullInitHandle = true;
            else if (arg == "--init-rc")
                config.initRc = Number(value());
            else if (arg == "--open-rc")
                config.openRc = Number(value());
            else if (arg == "--write-rc")
                config.writeRc = Number(value());
            else if (arg == "--writes")
            {
                const std::string mode = value();
                if (mode != "complete" && mode != "cancel" && mode != "hold")
                    throw std::invalid_argument("bad write mode " + mode);
                config.writes = mode == "hold"     ? HostEmu::WriteMode::Hold
                                : mode == "cancel" ? HostEmu::WriteMode::Cancel
                                                   : HostEmu::WriteMode::Complete;
            }
            else if (arg == "--complete-lag")
                config.completeLag = Number(value());
            else if (arg == "--unterminated-server-name")
                config.terminatedServerName = false;
            else if (arg == "--real-client")
            {
                config.cbSize = 80;
                config.marker = CHANNEL_ENTRY_POINTS_MARKER;
                config.terminatedServerName = false;
                config.completeLag = 150;
                config.failConnectionOnEntryFailure = true;
            }
            else if (arg == "--link-rate")
                config.linkRate = Rate(value());
            else if (arg == "--no-record")
                config.recordStreams = false;
            else if (arg == "--no-report")
                report = false;
            else if (arg == "--peer")
                withPeer = true;
            else if (arg == "--peer-chunk")
                peerConfig.m_chunkSize = Number(value());
            else if (arg == "--peer-window")
                peerConfig.m_window = Number(value());
            else if (arg == "--peer-timeout")
                peerConfig.m_waitLimit = std::chrono::seconds(Number(value()));
            else if (arg == "--progress")
                peerConfig.m_progress = true;
            else if (arg == "--")
                commands.insert(commands.end(), argv + i + 1, argv + argc), i = argc;
            else if (arg.rfind("--", 0) == 0)
                throw std::invalid_argument("unknown option " + arg);
            else
                commands.push_back(arg);
        }
    }
    catch (const std::exception& e)
    {
        return Usage(e.what());
    }
    if (module.empty())
        return Usage("no module");

    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        std::cerr << "host_emulator: cannot load " << module << ": " << ::dlerror() << "\n";
        return 4;
    }

    HostEmu::Host& host = HostEmu::Host::Create(config);
    if (report)
        std::cout << "host_pid=" << ::getpid() << "\n";
    int status = 0;
    {
        std::unique_ptr<RemotePeer::Peer> peer;
        if (withPeer)
        {
            RemotePeer::StartOwnFramework();
            peer = std::make_unique<RemotePeer::Peer>(host, std::cout, peerConfig);
        }
        HostEmu::Scenario scenario(host, handle, std::cout);
        if (peer)
            scenario.SetExtension([&peer](const std::vector<std::string>& fields) { return peer->Command(fields); });
        status = scenario.Run(commands);
    }
    host.Thread().WaitIdle();
    if (report)
        std::cout << host.Report();
    std::cout << std::flush;
    host.StopThreads();
    return status;
}
