/*
 * Turns the program's arguments into one EmulatorSettings and builds the help from the same option
 * table. ParseCommandLine walks the arguments once: Find looks an option up and its row's function
 * writes into the settings, while a word without a leading '-' joins the commands in order. Rules
 * that join several options wait until the walk is over, so they see the final values wherever the
 * options stood. Bad input leaves as std::invalid_argument, and the half-filled settings are
 * dropped with it.
 */
#include "CommandLine.h"

#include "FieldForm.h"
#include "NumberField.h"
#include "Scenario.h"

namespace HostEmu
{
    namespace
    {
        // The match is exact and case counts. ParseCommandLine puts the option's name in front of
        // the message, so the user reads "--writes: 'Hold' is not complete, cancel or hold".
        WriteMode Writes(const std::string& mode)
        {
            if (mode == "hold")
                return WriteMode::Hold;
            if (mode == "cancel")
                return WriteMode::Cancel;
            if (mode == "complete")
                return WriteMode::Complete;
            throw std::invalid_argument("'" + mode + "' is not complete, cancel or hold");
        }

        // Hands the name back unchanged once it is one of the four, so that a misspelt one is
        // refused here and does not reach nullFunctions.
        std::string TableFunction(const std::string& name)
        {
            if (name != "init" && name != "open" && name != "close" && name != "write")
                throw std::invalid_argument("'" + name + "' is not init, open, close or write");
            return name;
        }

        // A size that must not be 0 (a division, a window that never opens).
        std::size_t Size(const std::string& text)
        {
            return WholeNumber(text, 0xFFFFFFFFu, 1);
        }

        // A timer host completes what its link carried at each tick: a lag (which waits for a
        // number of writes) or held writes (which wait for the scenario) would contradict it.
        void RefuseTimerWithoutMeaning(const HostConfig& host)
        {
            if (host.completeEvery == 0)
                return;
            // A lag of 0 passes, so "--real-client --complete-lag 0 --complete-every 10" is
            // accepted: the second option has replaced the preset's 150 by the time this runs.
            if (host.completeLag > 0)
                throw std::invalid_argument(
                    "--complete-every: not with a lag (--complete-lag, or --real-client's 150): a host completes either "
                    "by its timer or once writes wait");
            if (host.writes == WriteMode::Hold)
                throw std::invalid_argument(
                    "--complete-every: not with --writes hold: held writes wait for the scenario");
        }

        // Searches for the whole name: abbreviations are not found, and "--cb-size=80" is unknown
        // because a value is a separate argument. The pointer stays good for the rest of the run,
        // as the table is neither changed nor freed.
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

    // Built on the first call and shared from then on. A row's form does double duty: the help
    // shows it, and ParseCommandLine takes the next argument as a value exactly when it is not
    // empty. The lambdas capture nothing, which lets them convert to the plain function pointer in
    // Option.
    const std::vector<Option>& Options()
    {
        using S = EmulatorSettings;
        using V = const std::string&;
        // Never destroyed, like the command tables.
        static const auto* c_options = new std::vector<Option>{
            {"--help", "", "print this help and exit (also -h)", [](S& s, V) { s.help = true; }},
            {"--module", "<path>", "the plug-in module to load (required)", [](S& s, V v) { s.module = v; }},
            // The host's table and behaviour.
            {"--cb-size", "<n>", "declared size of the entry-point table (default 40)",
             [](S& s, V v) { s.host.cbSize = Number(v); }},
            {"--marker", "<word>",
             "the word after the table's four functions, in decimal (for example 1179796560, the bytes \"PDRF\")",
             [](S& s, V v) { s.host.marker = Number(v); }},
            {"--null-fn", "<init|open|close|write>", "leave that function out of the table (repeatable)",
             [](S& s, V v) { s.host.nullFunctions.insert(TableFunction(v)); }},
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
            {"--complete-every", "<ms>",
             "a host that completes by a timer, every 1 to 3600000 ms: each tick completes what the link carried "
             "since the last (with --link-rate, whose pauses and link-rate steps apply), else every write "
             "outstanding; not with --complete-lag, --real-client or --writes hold",
             [](S& s, V v) { s.host.completeEvery = static_cast<std::uint32_t>(WholeNumber(v, 3600000, 1)); }},
            {"--unterminated-server-name", "", "no zero after the connected event's server name",
             [](S& s, V) { s.host.terminatedServerName = false; }},
            {"--real-client", "",
             "as an observed client: table size 80 with the marker word, unterminated server name, --complete-lag "
             "150, an entry answering 0 fails the connection",
             [](S& s, V) {
                 // The preset is written at its place on the command line, like any other option.
                 // "--cb-size 60 --real-client" ends with 80, "--real-client --cb-size 60" with
                 // 60, so a deviation from the preset has to follow it.
                 s.host.cbSize = 80;
                 s.host.marker = CHANNEL_ENTRY_POINTS_MARKER;
                 s.host.terminatedServerName = false;
                 s.host.completeLag = 150;
                 s.host.failConnectionOnEntryFailure = true;
             }},
            {"--link-rate", "<rate>",
             "a slow link completing writes at that many bytes a second (4MB, 4MiB, 500KB, 64KiB); see link-pause, "
             "link-rate and --complete-lag",
             [](S& s, V v) { s.host.linkRate = ByteRate(v); }},
            {"--link-buffer", "<bytes>",
             "with --link-rate: a host's buffer that carries the first writes at once, up to that many bytes while "
             "none has waited for the link (a socket buffer); the link carries the rest",
             [](S& s, V v) { s.host.linkBuffer = Number(v); }},
            {"--deliver-on-complete", "",
             "the remote peer gets the plug-in's bytes when their write completes (a real host's order), not at the "
             "write; a cancelled write's never",
             [](S& s, V) { s.host.deliverOnComplete = true; }},
            {"--no-record", "", "keep no copy of the bytes delivered and written (long runs)",
             [](S& s, V) { s.host.recordStreams = false; }},
            {"--inheritable-fd", "",
             "hold a pipe not marked close-on-exec from the start, as a host's own descriptors may be",
             [](S& s, V) { s.inheritableFd = true; }},
            {"--term-exit", "<code>", "a SIGTERM handler that calls std::exit(<code>) (0 to 255), as some hosts have",
             [](S& s, V v) { s.termExit = static_cast<int>(WholeNumber(v, 255)); }},
            {"--exit-after", "<ms>:<code>[:<text>]",
             "a host thread started first calls std::exit(<code>) after <ms> milliseconds, whatever the main "
             "thread is doing (loading the module, starting); with a text, the milliseconds count from the moment "
             "a log file holds it (looked for every 10 ms, for 30 s at most); the program's own end waits for it",
             [](S& s, V v) {
                 // For "500:3:ready: go" the first colon is at 3 and the second at 5: 500
                 // milliseconds, code 3, text "ready: go". Colons after the second belong to the
                 // text.
                 const std::size_t colon = v.find(':');
                 if (colon == std::string::npos)
                     throw std::invalid_argument("'" + v + "' is not <ms>:<code>[:<text>]");
                 const std::size_t textColon = v.find(':', colon + 1);
                 s.exitAfterMs = static_cast<int>(WholeNumber(v.substr(0, colon), 3600000));
                 // Without a second colon textColon is npos and the length comes out huge; substr
                 // cuts it at the end of the string, so "500:3" still gives "3".
                 s.exitCode = static_cast<int>(WholeNumber(v.substr(colon + 1, textColon - colon - 1), 255));
                 s.exitAfterLog = textColon == std::string::npos ? std::string() : v.substr(textColon + 1);
                 // An empty exitAfterLog means that no text is waited for, so "500:3:" would
                 // silently lose its condition; it is refused instead.
                 if (textColon != std::string::npos && s.exitAfterLog.empty())
                     throw std::invalid_argument("'" + v + "' has an empty text");
             }},
            {"--no-report", "", "print no counters at the end", [](S& s, V) { s.report = false; }},
            // The remote peer, the far side of the channel, and its "peer-..." commands.
            {"--peer", "", "run the remote peer: it takes the plug-in's writes and sends through the host",
             [](S& s, V) { s.withPeer = true; }},
            {"--peer-chunk", "<n>", "host chunk size of the peer's packets (default 1600)",
             [](S& s, V v) { s.peer.m_chunkSize = Size(v); }},
            {"--peer-window", "<bytes>", "the peer's bytes in flight per direction (default 262144)",
             [](S& s, V v) { s.peer.m_window = Size(v); }},
            {"--peer-timeout", "<s>", "limit of the peer's waits in seconds (default 60)",
             [](S& s, V v) { s.peer.m_waitLimit = std::chrono::seconds(Number(v)); }},
            {"--progress", "", "progress lines while the peer's transfers run", [](S& s, V) { s.peer.m_progress = true; }},
        };
        return *c_options;
    }

    EmulatorSettings ParseCommandLine(const std::vector<std::string>& args)
    {
        // Options write straight into this object, so one given twice leaves its last value;
        // --null-fn differs, as each use adds a function.
        EmulatorSettings settings;
        for (std::size_t i = 0; i < args.size(); ++i)
        {
            // Both branches yield a temporary string, which the reference keeps alive for this
            // turn of the loop. It is a copy, so moving i on to the value leaves the name intact
            // for the messages below.
            const std::string& arg = args[i] == "-h" ? std::string("--help") : args[i];
            if (arg == "--")
            {
                // Whatever follows goes in as commands, even words that begin with '-'. With "--"
                // as the last argument the range is empty and nothing is added.
                settings.commands.insert(settings.commands.end(), args.begin() + static_cast<long>(i) + 1, args.end());
                break;
            }
            // rfind from position 0 looks at the first character alone. An empty argument
            // therefore counts as a command, and a lone "-" as an option, which Find does not
            // know.
            if (arg.rfind('-', 0) != 0)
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
                // The next argument is taken whatever it looks like: "--module --peer" sets the
                // module to "--peer" and leaves the peer off.
                if (i + 1 >= args.size())
                    throw std::invalid_argument("missing value of " + arg);
                value = args[++i];
            }
            try
            {
                option->apply(settings, value);
            }
            catch (const std::invalid_argument& e)
            {
                throw std::invalid_argument(arg + ": " + e.what());
            }
        }
        // With help asked for, the checks on combinations are skipped; the arguments were still
        // read, so "--help --bogus" throws.
        if (settings.help)
            return settings;
        RefuseTimerWithoutMeaning(settings.host);
        if (settings.withPeer)
            return settings;
        // Runs after the loop because --peer may stand behind the commands that need it. Just the
        // prefix is tested; whether such a command exists and has the right fields is not settled
        // here.
        for (const std::string& command : settings.commands)
        {
            if (command.rfind("peer-", 0) == 0)
                throw std::invalid_argument(command + " is a remote-peer command: it needs --peer");
        }
        return settings;
    }

    std::string HelpText()
    {
        // The lists below come from tables, but the usage line and the exit statuses are plain
        // text and have to be kept in step by hand.
        return "usage: host_emulator --module <path> [options] [--] <command>...\n"
               "Loads the plug-in module and drives it as a virtual-desktop client does; the commands run in order.\n"
               "At the end the host's counters are printed as key=value lines.\n"
               "Exit status: 0 done, 1 a thread of its own could not be made or its own start failed (a line says\n"
               "which), 2 a bad option, no command, or a command it does not\n"
               "know or cannot run, 3 a wait timed out (or a peer transfer failed, or peer-summary found no transfer),\n"
               "4 the module could not be loaded (or reloaded), 5 the host failed the connection (the entry returned\n"
               "0) with commands still to run (not_run=<the next one>); exit:<code> ends with <code>.\n"
               "A number is decimal digits (leading zeros ignored: 010 is 10), no sign, no 0x, no octal.\n"
               "\noptions:\n" +
               FormatHelp(HelpRows(Options(), " ")) + "\nhost commands (fields after ':'):\n" + FormatHelp(Scenario::Help()) +
               "\nremote peer commands (with --peer):\n" + FormatHelp(RemotePeer::Peer::Help()) +
               "\nfields of the commands (a field missing, unreadable or too many refuses the command):\n" +
               FormatHelp(FieldKinds());
    }
}
