#include "CommandLine.h"

#include "Scenario.h"

namespace HostEmu
{
    namespace
    {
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

        WriteMode Writes(const std::string& mode)
        {
            if (mode == "hold")
                return WriteMode::Hold;
            if (mode == "cancel")
                return WriteMode::Cancel;
            if (mode == "complete")
                return WriteMode::Complete;
            throw std::invalid_argument("bad write mode " + mode);
        }

        const Option* Find(const std::string& name)
        {
            for (const Option& option : Options())
            {
                if (name == option.name)
                    return &option;
            }
            return nullptr;
        }
    }

    const std::vector<Option>& Options()
    {
        using S = EmulatorSettings;
        using V = const std::string&;
        static const std::vector<Option> c_options = {
            {"--help", "", "print this help and exit", [](S& s, V) { s.help = true; }},
            {"--module", "<path>", "the plug-in module to load (required)", [](S& s, V v) { s.module = v; }},
            // The host's table and behaviour.
            {"--cb-size", "<n>", "declared size of the entry-point table (default 40)",
             [](S& s, V v) { s.host.cbSize = Number(v); }},
            {"--marker", "<word>", "the word after the table's four functions (for example 0x46524450)",
             [](S& s, V v) { s.host.marker = Number(v); }},
            {"--null-fn", "<init|open|close|write>", "leave that function out of the table (repeatable)",
             [](S& s, V v) { s.host.nullFunctions.insert(v); }},
            {"--null-init-handle", "", "the extended entry gets a null init handle",
             [](S& s, V) { s.host.nullInitHandle = true; }},
            {"--init-rc", "<n>", "result code of the host's init call (default 0)",
             [](S& s, V v) { s.host.initRc = Number(v); }},
            {"--open-rc", "<n>", "result code of the host's open call (default 0)",
             [](S& s, V v) { s.host.openRc = Number(v); }},
            {"--write-rc", "<n>", "result code of the host's write call (default 0)",
             [](S& s, V v) { s.host.writeRc = Number(v); }},
            {"--writes", "<complete|cancel|hold>", "what happens to the plug-in's writes (default complete)",
             [](S& s, V v) { s.host.writes = Writes(v); }},
            {"--complete-lag", "<n>", "completions wait while at most n writes are outstanding (with --link-rate: the link then takes batches at its rate)",
             [](S& s, V v) { s.host.completeLag = Number(v); }},
            {"--unterminated-server-name", "", "no zero after the connected event's server name",
             [](S& s, V) { s.host.terminatedServerName = false; }},
            {"--real-client", "",
             "as an observed client: table size 80 with the marker word, unterminated server name, --complete-lag "
             "150, an entry answering 0 fails the connection",
             [](S& s, V) {
                 s.host.cbSize = 80;
                 s.host.marker = CHANNEL_ENTRY_POINTS_MARKER;
                 s.host.terminatedServerName = false;
                 s.host.completeLag = 150;
                 s.host.failConnectionOnEntryFailure = true;
             }},
            {"--link-rate", "<rate>",
             "a slow link completing writes at that many bytes a second (4MB, 4MiB, 500KB, 64KiB); see link-pause and --complete-lag",
             [](S& s, V v) { s.host.linkRate = Rate(v); }},
            {"--no-record", "", "keep no copy of the bytes delivered and written (long runs)",
             [](S& s, V) { s.host.recordStreams = false; }},
            {"--inheritable-fd", "",
             "hold a pipe not marked close-on-exec from the start, as a host's own descriptors may be",
             [](S& s, V) { s.inheritableFd = true; }},
            {"--term-exit", "<n>", "a SIGTERM handler that calls std::exit(<n>), as some hosts have",
             [](S& s, V v) { s.termExit = static_cast<int>(Number(v)); }},
            {"--no-report", "", "print no counters at the end", [](S& s, V) { s.report = false; }},
            // The remote peer, the far side of the channel, and its "peer-..." commands.
            {"--peer", "", "run the remote peer: it takes the plug-in's writes and sends through the host",
             [](S& s, V) { s.withPeer = true; }},
            {"--peer-chunk", "<n>", "host chunk size of the peer's packets (default 1600)",
             [](S& s, V v) { s.peer.m_chunkSize = Number(v); }},
            {"--peer-window", "<bytes>", "the peer's bytes in flight per direction (default 262144)",
             [](S& s, V v) { s.peer.m_window = Number(v); }},
            {"--peer-timeout", "<s>", "limit of the peer's waits in seconds (default 60)",
             [](S& s, V v) { s.peer.m_waitLimit = std::chrono::seconds(Number(v)); }},
            {"--progress", "", "progress lines while the peer's transfers run", [](S& s, V) { s.peer.m_progress = true; }},
        };
        return c_options;
    }

    EmulatorSettings ParseCommandLine(const std::vector<std::string>& args)
    {
        EmulatorSettings settings;
        for (std::size_t i = 0; i < args.size(); ++i)
        {
            const std::string& arg = args[i];
            if (arg == "--")
            {
                settings.commands.insert(settings.commands.end(), args.begin() + static_cast<long>(i) + 1, args.end());
                break;
            }
            if (arg.rfind("--", 0) != 0)
            {
                settings.commands.push_back(arg);
                continue;
            }
            const Option* option = Find(arg);
            if (option == nullptr)
                throw std::invalid_argument("unknown option " + arg);
            std::string value;
            if (*option->form != 0)
            {
                if (i + 1 >= args.size())
                    throw std::invalid_argument("missing value of " + arg);
                value = args[++i];
            }
            option->apply(settings, value);
        }
        return settings;
    }

    std::string HelpText()
    {
        return "usage: host_emulator --module <path> [options] [--] <command>...\n"
               "Loads the plug-in module and drives it as a virtual-desktop client does; the commands run in order.\n"
               "At the end the host's counters are printed as key=value lines.\n"
               "Exit status: 0 done, 2 a bad option or a command it does not know or cannot run, 3 a wait timed\n"
               "out (or a peer transfer failed), 4 the module could not be loaded (or reloaded); exit:<code> ends with <code>.\n"
               "\noptions:\n" +
               FormatHelp(HelpRows(Options(), " ")) + "\nhost commands (fields after ':'):\n" + FormatHelp(Scenario::Help()) +
               "\nremote peer commands (with --peer):\n" + FormatHelp(RemotePeer::Peer::Help());
    }
}
