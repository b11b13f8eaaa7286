// The host emulator's command line: the option table parses the arguments, and the help is made
// from that table and the scenario's and the remote peer's command tables, so every name the
// parsers know is in the help. The program itself answers --help with the help and status 0, and
// an unknown option with the usage and status 2.

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandLine.h"
#include "RemotePeer.h"
#include "Scenario.h"

namespace
{
    using Args = std::vector<std::string>;

    // What a run left behind. The status stays -1 if the program could not be started or did not
    // exit normally, a value no test here expects.
    struct ProgramRun
    {
        int status = -1;
        std::string out;
    };

    // Runs the built program with the arguments (plain words); its standard output, or both
    // streams with 'withErrors'.
    ProgramRun RunProgram(const std::string& args, bool withErrors)
    {
        // The line is run by the shell that popen starts, so an argument with spaces or shell
        // characters has to arrive here already quoted. Without 'withErrors' the error stream is
        // dropped, so that the output can be compared exactly.
        const std::string command = std::string(BV_HOST_EMULATOR) + " " + args + (withErrors ? " 2>&1" : " 2>/dev/null");
        ProgramRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return run;
        char buffer[4096];
        // Reads until the end of the stream before pclose. Closing the pipe earlier could end a
        // program that is still writing with SIGPIPE and so change its status.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            run.out.append(buffer, n);
        const int raw = ::pclose(pipe);
        // pclose returns a wait status, not the exit code itself; the code can be taken out of it
        // only when the process ended by exiting.
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return run;
    }

    // Every name the parsers look up: the options, the host's commands and the peer's.
    std::vector<std::string> ParsedNames()
    {
        std::vector<std::string> names;
        for (const HostEmu::Option& option : HostEmu::Options())
            names.push_back(option.name);
        for (const HostEmu::Scenario::Command& command : HostEmu::Scenario::Commands())
            names.push_back(command.name);
        // A peer row has no separate name, so the name is cut from its usage at the first ':' or
        // '['. "peer-both:<bytes>[:nowait]" gives "peer-both"; a usage with neither character is
        // kept whole, because substr takes npos as "to the end".
        for (const HostEmu::HelpRow& row : RemotePeer::Peer::Help())
            names.push_back(row.usage.substr(0, row.usage.find_first_of(":[")));
        return names;
    }

    // A value each option's form accepts.
    std::string SampleValue(const std::string& form)
    {
        // The keys are the form texts exactly as the option table spells them. An option with a
        // new form needs an entry here; until then the lookup returns an empty string and
        // EveryOptionOfTheTableParses stops, naming the form.
        static const std::map<std::string, std::string> c_samples = {
            {"<n>", "7"}, {"<path>", "module.so"}, {"<word>", "1179796560"}, {"<init|open|close|write>", "write"},
            {"<code>", "7"},
            {"<complete|cancel|hold>", "hold"}, {"<rate>", "64KiB"}, {"<bytes>", "65536"}, {"<s>", "5"}, {"<ms>:<code>[:<text>]", "250:5"},
            {"<ms>", "300"},
        };
        const auto it = c_samples.find(form);
        return it != c_samples.end() ? it->second : "";
    }
}

TEST(HostEmulatorCommandLine, TheHelpHasALineForEveryNameTheParsersKnow)
{
    const std::string help = HostEmu::HelpText();
    // The line break and two spaces tie the name to the start of a help row, so a mention of it
    // inside another row's description does not count.
    for (const std::string& name : ParsedNames())
        EXPECT_NE(std::string::npos, help.find("\n  " + name)) << name << " is not at the start of a help line";
    // These names are written out by hand because the loop above reads the same tables as the
    // help: a row dropped from a table would vanish from both sides and go unnoticed there.
    for (const char* name : {"--link-rate", "--complete-lag", "--peer", "--real-client", "entry:", "connect",
                             "link-pause:", "exit:", "peer-blast:", "peer-summary"})
        EXPECT_NE(std::string::npos, help.find("\n  " + std::string(name))) << name;
}

TEST(HostEmulatorCommandLine, NamesAreUniqueAndEveryRowHasHelp)
{
    std::set<std::string> seen;
    // insert reports false for a name already in the set. One set serves the options, the host's
    // commands and the peer's, so a name may not be shared between the tables either.
    for (const std::string& name : ParsedNames())
        EXPECT_TRUE(seen.insert(name).second) << name << " appears twice";
    // The help of an option or a host command is a character pointer, so empty means that its
    // first character is the terminator. The peer's rows hold strings and are asked with empty().
    for (const HostEmu::Option& option : HostEmu::Options())
        EXPECT_NE('\0', *option.help) << option.name;
    for (const HostEmu::Scenario::Command& command : HostEmu::Scenario::Commands())
        EXPECT_NE('\0', *command.help) << command.name;
    for (const HostEmu::HelpRow& row : RemotePeer::Peer::Help())
        EXPECT_FALSE(row.help.empty()) << row.usage;
}

// Each option of the table parses with a value of its form (none for a flag); nothing it takes
// ends up among the scenario's commands.
TEST(HostEmulatorCommandLine, EveryOptionOfTheTableParses)
{
    for (const HostEmu::Option& option : HostEmu::Options())
    {
        Args args{option.name};
        // An empty form marks a flag, which takes no value.
        if (*option.form != '\0')
        {
            const std::string value = SampleValue(option.form);
            // Stops the test at once: without a value the option would read the "report" that
            // follows as its own.
            ASSERT_FALSE(value.empty()) << "no sample value for the form " << option.form << " of " << option.name;
            args.push_back(value);
        }
        // The trailing command shows where the option stops reading. An option that takes too
        // little leaves its value among the commands, and one that takes too much swallows
        // "report"; either way the comparison below fails.
        args.push_back("report");
        HostEmu::EmulatorSettings settings;
        EXPECT_NO_THROW(settings = HostEmu::ParseCommandLine(args)) << option.name;
        EXPECT_EQ(Args{"report"}, settings.commands) << option.name;
    }
}

TEST(HostEmulatorCommandLine, OptionsSetWhatTheySay)
{
    using S = HostEmu::EmulatorSettings;
    // Each row pairs arguments with a check on the settings they give. The suffixes decide the
    // base of a rate: 4MiB is 4 * 1024 * 1024 = 4194304, while 4MB is 4 * 1000 * 1000 = 4000000. A
    // row that leaves out --deliver-on-complete pins that setting's default to off.
    const struct
    {
        Args args;
        // A plain function pointer is enough, since the lambdas in the table capture nothing and
        // convert to it.
        bool (*holds)(const S&);
    } cases[] = {
        {{"--link-rate", "4MiB"}, [](const S& s) { return s.host.linkRate == 4194304; }},
        {{"--link-rate", "4MB"}, [](const S& s) { return s.host.linkRate == 4000000; }},
        {{"--link-rate", "500KB"}, [](const S& s) { return s.host.linkRate == 500000; }},
        {{"--complete-lag", "150"}, [](const S& s) { return s.host.completeLag == 150; }},
        {{"--link-rate", "64KB", "--complete-every", "300"},
         [](const S& s) { return s.host.completeEvery == 300 && s.host.linkRate == 64000; }},
        {{"--writes", "cancel", "--complete-every", "300"},
         [](const S& s) { return s.host.completeEvery == 300 && s.host.writes == HostEmu::WriteMode::Cancel; }},
        {{"--deliver-on-complete"}, [](const S& s) { return s.host.deliverOnComplete; }},
        {{"--link-rate", "64KB"}, [](const S& s) { return !s.host.deliverOnComplete; }},
        {{"--writes", "cancel"}, [](const S& s) { return s.host.writes == HostEmu::WriteMode::Cancel; }},
        {{"--null-fn", "open", "--null-fn", "write"},
         [](const S& s) { return s.host.nullFunctions == std::set<std::string>{"open", "write"}; }},
        {{"--real-client"},
         [](const S& s) {
             // One option sets several host settings together. The lag of 150 among them is why
             // --real-client is refused beside --complete-every in the next test.
             return s.host.cbSize == 80 && s.host.completeLag == 150 && !s.host.terminatedServerName &&
                    s.host.failConnectionOnEntryFailure;
         }},
        {{"--peer", "--peer-timeout", "5", "--peer-window", "1024"},
         [](const S& s) {
             // The typed 5 is compared as a duration in seconds, so a change of the stored unit
             // alone does not break this row.
             return s.withPeer && s.peer.m_waitLimit == std::chrono::seconds(5) && s.peer.m_window == 1024;
         }},
        {{"--no-report", "--no-record"}, [](const S& s) { return !s.report && !s.host.recordStreams; }},
        {{"--inheritable-fd", "--term-exit", "7"}, [](const S& s) { return s.inheritableFd && s.termExit == 7; }},
        {{"--exit-after", "250:5"},
         [](const S& s) { return s.exitAfterMs == 250 && s.exitCode == 5 && s.exitAfterLog.empty(); }},
        // The text may hold colons.
        {{"--exit-after", "0:7:Entry check: ok"},
         [](const S& s) { return s.exitAfterMs == 0 && s.exitCode == 7 && s.exitAfterLog == "Entry check: ok"; }},
        {{"--help"}, [](const S& s) { return s.help; }},
        {{"--module", "m.so", "entry:VirtualChannelEntryEx", "connect", "--", "--not-an-option", "settle"},
         [](const S& s) {
             // Words after "--" are commands even if they start with dashes, and "--" itself is
             // not kept. Commands from before and after it end up in one list, in the order typed.
             return s.module == "m.so" &&
                    s.commands == Args{"entry:VirtualChannelEntryEx", "connect", "--not-an-option", "settle"};
         }},
    };
    for (const auto& c : cases)
    {
        const S settings = HostEmu::ParseCommandLine(c.args);
        EXPECT_TRUE(c.holds(settings)) << ::testing::PrintToString(c.args);
    }
}

// Every refusal names the option and quotes the text it could not read; no sign is taken, so a
// minus never wraps into a huge number.
TEST(HostEmulatorCommandLine, BadArgumentsNameWhatIsWrong)
{
    // The common endings of the messages. They spell out the accepted range, so a limit changed in
    // the parser has to be changed here as well.
    const std::string u32 = "is not a whole number from 0 to 4294967295 (decimal digits)";
    const std::string size = "is not a whole number from 1 to 4294967295 (decimal digits)";
    const std::string rate = "is not a rate of at least one byte a second (a number, then B, K, KB, M, MB, KiB or MiB)";
    const std::string every = "is not a whole number from 1 to 3600000 (decimal digits)";
    // The same text is expected whichever of the two options comes first, so the pair has to be
    // judged on the settings together and not on the order of the arguments.
    const std::string timerWithLag = "--complete-every: not with a lag (--complete-lag, or --real-client's 150): a host "
                                     "completes either by its timer or once writes wait";
    // The rows sit on the edges of what is read: 4294967296 is one more than 32 bits hold, the
    // long row of nines does not fit 64 bits either, and both must give the same message as "abc".
    // A space before or after the digits, a sign, an exponent or a hex prefix is enough to refuse
    // the text, so the whole argument has to be digits.
    const struct
    {
        Args args;
        // The complete text of the exception, not a part of it.
        std::string why;
    } cases[] = {
        {{"--help-me"}, "unknown option --help-me"},
        {{"-x"}, "unknown option -x"},
        {{"--link-rate"}, "missing value of --link-rate"},
        {{"--exit-after", "250"}, "--exit-after: '250' is not <ms>:<code>[:<text>]"},
        {{"--exit-after", "250:5:"}, "--exit-after: '250:5:' has an empty text"},
        {{"--exit-after", "250:x:text"}, "--exit-after: 'x' is not a whole number from 0 to 255 (decimal digits)"},
        {{"--cb-size", "abc"}, "--cb-size: 'abc' " + u32},
        {{"--cb-size", "-1"}, "--cb-size: '-1' " + u32},
        {{"--cb-size", " 4"}, "--cb-size: ' 4' " + u32},
        {{"--cb-size", "4294967296"}, "--cb-size: '4294967296' " + u32},
        {{"--cb-size", "99999999999999999999999"}, "--cb-size: '99999999999999999999999' " + u32},
        {{"--marker", "0x46524450"}, "--marker: '0x46524450' " + u32},
        {{"--marker", "0x"}, "--marker: '0x' " + u32},
        {{"--cb-size", "0x10"}, "--cb-size: '0x10' " + u32},
        {{"--cb-size", "1e3"}, "--cb-size: '1e3' " + u32},
        {{"--cb-size", "4 "}, "--cb-size: '4 ' " + u32},
        {{"--term-exit", "256"}, "--term-exit: '256' is not a whole number from 0 to 255 (decimal digits)"},
        {{"--term-exit", "-1"}, "--term-exit: '-1' is not a whole number from 0 to 255 (decimal digits)"},
        {{"--complete-lag", "12x"}, "--complete-lag: '12x' " + u32},
        {{"--complete-every", "0"}, "--complete-every: '0' " + every},
        {{"--complete-every", "3600001"}, "--complete-every: '3600001' " + every},
        {{"--complete-every", "-300"}, "--complete-every: '-300' " + every},
        {{"--complete-every", "300ms"}, "--complete-every: '300ms' " + every},
        {{"--complete-every"}, "missing value of --complete-every"},
        // A timer host completes what its link carried at each tick: neither a lag nor held writes.
        {{"--complete-every", "300", "--complete-lag", "150"}, timerWithLag},
        {{"--complete-lag", "1", "--complete-every", "300"}, timerWithLag},
        {{"--complete-every", "300", "--real-client"}, timerWithLag},
        {{"--complete-every", "300", "--writes", "hold"},
         "--complete-every: not with --writes hold: held writes wait for the scenario"},
        {{"--init-rc", ""}, "--init-rc: '' " + u32},
        {{"--peer-timeout", "+5"}, "--peer-timeout: '+5' " + u32},
        {{"--peer-chunk", "0"}, "--peer-chunk: '0' " + size},
        {{"--peer-window", "-1"}, "--peer-window: '-1' " + size},
        {{"--link-rate", "fast"}, "--link-rate: 'fast' " + rate},
        {{"--link-rate", "4GB"}, "--link-rate: '4GB' " + rate},
        {{"--link-rate", "-4MB"}, "--link-rate: '-4MB' " + rate},
        {{"--link-rate", "0"}, "--link-rate: '0' " + rate},
        {{"--link-rate", "0.5"}, "--link-rate: '0.5' " + rate},
        {{"--link-rate", ".5MB"}, "--link-rate: '.5MB' " + rate},
        {{"--link-rate", "1.2.3MB"}, "--link-rate: '1.2.3MB' " + rate},
        {{"--link-rate", "1e3"}, "--link-rate: '1e3' " + rate},
        {{"--link-rate", "inf"}, "--link-rate: 'inf' " + rate},
        {{"--writes", "lose"}, "--writes: 'lose' is not complete, cancel or hold"},
        {{"--null-fn", "wirte"}, "--null-fn: 'wirte' is not init, open, close or write"},
        {{"peer-both:100"}, "peer-both:100 is a remote-peer command: it needs --peer"},
        {{"--module", "m.so", "--", "peer-summary"}, "peer-summary is a remote-peer command: it needs --peer"},
    };
    for (const auto& c : cases)
    {
        try
        {
            HostEmu::ParseCommandLine(c.args);
            // Reached only if the parser did not throw. The failure is not fatal, so the rows
            // after it are still tried.
            ADD_FAILURE() << ::testing::PrintToString(c.args) << " was taken";
        }
        catch (const std::invalid_argument& e)
        {
            // Only std::invalid_argument counts as a refusal; an exception of another type leaves
            // the loop and fails the test.
            EXPECT_EQ(c.why, e.what()) << ::testing::PrintToString(c.args);
        }
    }
}

// The forms the refusals above border on are taken.
TEST(HostEmulatorCommandLine, NumbersAndRatesAtTheirBounds)
{
    using S = HostEmu::EmulatorSettings;
    // Values exactly on the limits that the test above goes one step past, such as 255 for
    // --term-exit and 3600000 for --complete-every. Size is judged by value, not by length: 25
    // digits that are mostly leading zeros still give 44. A fraction is fine once the result is a
    // whole byte or more, as 1.5KiB is 1.5 * 1024 = 1536.
    const struct
    {
        Args args;
        bool (*holds)(const S&);
    } cases[] = {
        {{"--cb-size", "4294967295"}, [](const S& s) { return s.host.cbSize == 4294967295u; }},
        {{"--cb-size", "0"}, [](const S& s) { return s.host.cbSize == 0; }},
        {{"--marker", "1179796560"}, [](const S& s) { return s.host.marker == 0x46524450u; }},
        // Leading zeros are ignored: decimal, never octal.
        {{"--init-rc", "010"}, [](const S& s) { return s.host.initRc == 10; }},
        {{"--cb-size", "08"}, [](const S& s) { return s.host.cbSize == 8; }},
        {{"--cb-size", "0000000000000000000000044"}, [](const S& s) { return s.host.cbSize == 44; }},
        {{"--term-exit", "255"}, [](const S& s) { return s.termExit == 255; }},
        {{"--term-exit", "0"}, [](const S& s) { return s.termExit == 0; }},
        {{"--peer-chunk", "1"}, [](const S& s) { return s.peer.m_chunkSize == 1; }},
        {{"--link-rate", "1"}, [](const S& s) { return s.host.linkRate == 1; }},
        {{"--link-rate", "1.5KiB"}, [](const S& s) { return s.host.linkRate == 1536; }},
        {{"--link-rate", "2M"}, [](const S& s) { return s.host.linkRate == 2000000; }},
        {{"--complete-every", "1"}, [](const S& s) { return s.host.completeEvery == 1; }},
        {{"--complete-every", "3600000"}, [](const S& s) { return s.host.completeEvery == 3600000; }},
        // A lag of 0 is no lag; the help is asked for before the pair is looked at.
        {{"--complete-lag", "0", "--complete-every", "300"}, [](const S& s) { return s.host.completeEvery == 300; }},
        {{"--complete-every", "300", "--writes", "hold", "-h"}, [](const S& s) { return s.help; }},
        {{"--peer", "peer-both:100"}, [](const S& s) { return s.withPeer && s.commands == Args{"peer-both:100"}; }},
        {{"-h"}, [](const S& s) { return s.help; }},
        {{"-h", "peer-both:1"}, [](const S& s) { return s.help; }},
    };
    for (const auto& c : cases)
    {
        S settings;
        // If the parser throws, the failure is recorded and the check below runs on default
        // settings, so one bad row does not hide the others.
        EXPECT_NO_THROW(settings = HostEmu::ParseCommandLine(c.args)) << ::testing::PrintToString(c.args);
        EXPECT_TRUE(c.holds(settings)) << ::testing::PrintToString(c.args);
    }
}

TEST(HostEmulatorProgram, HelpPrintsTheTablesAndSucceeds)
{
    for (const char* help : {"--help", "-h"})
    {
        // Errors are left out of the capture, so the whole of standard output has to equal the
        // text HelpText() makes in this process.
        const ProgramRun run = RunProgram(help, false);
        EXPECT_EQ(0, run.status) << help;
        EXPECT_EQ(HostEmu::HelpText(), run.out) << help;
    }
}

TEST(HostEmulatorProgram, WithoutAModuleItSaysWhichOption)
{
    // "report" is a valid command, which leaves the missing module as the only thing to complain
    // about.
    const ProgramRun run = RunProgram("report", true);
    EXPECT_EQ(2, run.status);
    // Position 0 means that nothing is printed before the error on either stream, and the pattern
    // wants the usage right after it.
    EXPECT_EQ(0u, run.out.find("host_emulator: no module: --module <path> names the plug-in to load\nusage:")) << run.out;
}

// Nothing to run is a usage error, found before the module is loaded (none is there to load).
TEST(HostEmulatorProgram, WithoutACommandItSaysSo)
{
    // In the second line "--" has nothing behind it, so neither it nor the option before it may
    // count as a command.
    for (const char* args : {"--module /nonexistent/m.so", "--module /nonexistent/m.so --real-client --"})
    {
        const ProgramRun run = RunProgram(args, true);
        EXPECT_EQ(2, run.status) << args;
        // The module path does not exist, so a complaint about the command and not about loading
        // shows which check comes first.
        EXPECT_EQ(0u, run.out.find("host_emulator: no command: the scenario is one command at least (entry:<Name> "
                                   "first)\nusage:"))
            << args << ": " << run.out;
    }
}

namespace
{
    // The endings of the refusals that the scenario tests and the program tests below share. Each
    // follows the quoted field, as in "'abc' is not a whole number from 0 to 4294967295 (decimal
    // digits)".
    const std::string c_u32 = "is not a whole number from 0 to 4294967295 (decimal digits)";
    const std::string c_positive = "is not a whole number from 1 to 4294967295 (decimal digits)";
    // For the peer's byte counts and positions, which may go beyond 32 bits.
    const std::string c_u64 = "is not a whole number from 0 to 18446744073709551615 (decimal digits)";
    const std::string c_code = "is not a whole number from 0 to 255 (decimal digits)";
    const std::string c_noCommand = "no such command (host_emulator --help lists them)";
    const std::string c_rate = "is not a rate of at least one byte a second (a number, then B, K, KB, M, MB, KiB or MiB)";
    const std::string c_noLink = "no slow link to set the rate of (--link-rate)";

    // The reason is kept without its prefix, because RefusalLines builds that from the command.
    struct RefusedCommand
    {
        std::string command;
        std::string why;  // after "error=<command>: "
    };

    // What the output holds for a refused command.
    std::string RefusalLines(const RefusedCommand& c)
    {
        // For "bogus" this gives "error=bogus: no such command (host_emulator --help lists them)"
        // and then "bad_command=bogus", each on its own line. Tests search for both lines as one
        // piece, so they must be adjacent and in this order.
        return "error=" + c.command + ": " + c.why + "\nbad_command=" + c.command + "\n";
    }
}

// A host command whose fields its form does not take (a field missing, unreadable or surplus), a
// name no table knows, or what the module lacks for it, fails the scenario with status 2 and a
// line naming the command and saying why, quoting the field, before the command does anything
// (the module, a library without entries, is never called).
TEST(HostEmulatorScenario, CommandsAreRefusedByName)
{
    const std::string seconds = "is not a number of seconds (digits, a fraction after '.')";
    // Built at run time because SIGRTMAX is not a constant in glibc, where it may differ from the
    // kernel's own limit.
    const std::string signal = "is not a whole number from 1 to " + std::to_string(SIGRTMAX) + " (decimal digits)";
    // Where two things are wrong, the row fixes which one is reported: "link-pause:abc" fails on
    // its field although there is no link either, and only the well-formed "link-pause:1" gets as
    // far as the missing link. "link-rate:0.5" can be read but comes to less than one byte a
    // second, so it is reported as a rate of 0, while "fast" cannot be read at all.
    const RefusedCommand cases[] = {
        {"sleep-ms:-1", "'-1' " + c_u32},
        {"sleep-ms:abc", "'abc' " + c_u32},
        {"sleep-ms:0x10", "'0x10' " + c_u32},
        {"sleep-ms:", "'' " + c_u32},
        {"sleep-ms", "a field is missing (usage: sleep-ms:<n>)"},
        {"sleep-ms:5:6", "surplus field '6' (usage: sleep-ms:<n>)"},
        {"link-pause:abc", "'abc' " + seconds},
        {"link-pause:-1", "'-1' " + seconds},
        // Read, and a pause longer than the emulator keeps refused, before the link is looked for.
        {"link-pause:10000000000", "'10000000000' is more seconds than a pause may last (at most 31536000, a year)"},
        {"link-pause:31536000.5", "'31536000.5' is more seconds than a pause may last (at most 31536000, a year)"},
        {"link-pause:1", "no slow link to pause (--link-rate)"},
        // A rate is read, and 0 refused, before the link is looked for.
        {"link-rate:4MB", c_noLink},
        {"link-rate:1", c_noLink},
        {"link-rate:0", "a rate of 0 bytes a second"},
        {"link-rate:0KiB", "a rate of 0 bytes a second"},
        {"link-rate:0.5", "a rate of 0 bytes a second"},
        {"link-rate:fast", "'fast' " + c_rate},
        {"link-rate:-4MB", "'-4MB' " + c_rate},
        {"link-rate:4GB", "'4GB' " + c_rate},
        {"link-rate:1e3", "'1e3' " + c_rate},
        {"link-rate:", "the field <rate> is empty"},
        {"link-rate:4MB:now", "surplus field 'now' (usage: link-rate:<rate>)"},
        {"send:10:-2", "'-2' " + c_u32},
        {"send:10:1:1", "surplus field '1' (usage: send:<length>[:<count>])"},
        {"send-numbers:10:0", "'0' " + c_positive},
        {"initialized:5", "surplus field '5' (usage: initialized)"},
        {"entry:VirtualChannelEntry:nul", "surplus field 'nul' (usage: entry:<Name>[:null])"},
        {"entry:NoSuchEntry", "the module exports no 'NoSuchEntry'"},
        {"entry:", "the field <Name> is empty"},
        {"entry-async:NoSuchEntry", "the module exports no 'NoSuchEntry'"},
        {"connect:a:b", "surplus field 'b' (usage: connect[:<server>])"},
        {"thread:", "the field <name> is empty"},
        {"chunk-size:0", "'0' " + c_positive},
        {"chunk:3:10", "a field is missing (usage: chunk:<flags>:<length>:<total>)"},
        {"chunk-handle:0x999:3:100:100", "'0x999' " + c_u32},
        {"complete:some", "'some' " + c_u32 + ", nor all"},
        {"cancel:1:2", "surplus field '2' (usage: cancel:<n|all>)"},
        {"exit:256", "'256' " + c_code},
        {"exit:-1", "'-1' " + c_code},
        {"exit:5:now", "surplus field 'now' (usage: exit:<code>)"},
        {"exit-in-write:256", "'256' " + c_code},
        {"exit-in-write:5:0", "'0' " + c_positive},
        {"signal-self:99", "'99' " + signal},
        {"signal-self:0", "'0' " + signal},
        {"wait-log:", "the text is empty"},
        {"wait-log-count:2", "a field is missing (usage: wait-log-count:<n>:<text>)"},
        {"hold-open:", "the text is empty"},
        {"advance-clock:5", "the module has no test clock (it exports no BvTestAdvanceClockMs)"},
        {"read-byte:no_such_symbol_here", "the module exports no 'no_such_symbol_here'"},
        {"report:all", "surplus field 'all' (usage: report)"},
        {"bogus", c_noCommand},
        {"peer-both:1", "a remote-peer command: it needs --peer"},
    };
    // One host serves all the rows, since a refused command is not supposed to reach it. The
    // scenario and its output are new for each row, so a line left by one row cannot satisfy the
    // next.
    HostEmu::Host& host = HostEmu::Host::Create(HostEmu::HostConfig{});
    // The C library loads without any setup and exports none of the entries asked for, which is
    // what brings out the "exports no" refusals.
    void* library = ::dlopen("libc.so.6", RTLD_NOW | RTLD_LOCAL);
    // Fatal, because glibc takes a null handle as RTLD_DEFAULT, and a lookup through it would
    // search the whole test program instead of this one library.
    ASSERT_NE(nullptr, library);
    for (const RefusedCommand& c : cases)
    {
        std::ostringstream out;
        HostEmu::Scenario scenario(host, library, out);
        // "report" comes after the refused command as a marker: had the scenario carried on, its
        // "write_calls=" line would be in the output.
        EXPECT_EQ(2, scenario.Run({c.command, "report"})) << c.command << ": " << out.str();
        EXPECT_NE(std::string::npos, out.str().find(RefusalLines(c))) << c.command << ":\n" << out.str();
        EXPECT_EQ(std::string::npos, out.str().find("write_calls=")) << c.command << ": the run went on";
    }
    ::dlclose(library);
}

// Every command is checked before the first runs: one refused anywhere in the scenario, at its
// end too, fails it with status 2 and the refusal's lines while nothing has run (the report, which
// would print the host's counters, never does).
TEST(HostEmulatorScenario, ARefusedCommandAnywhereStopsTheScenarioBeforeItsFirst)
{
    // A choice of the refusals from the test above, with different causes: a field that is
    // unreadable, missing, surplus or out of range, a name not in the tables, and a command that
    // needs the peer.
    const RefusedCommand cases[] = {
        {"sleep-ms:abc", "'abc' " + c_u32},
        {"sleep-ms", "a field is missing (usage: sleep-ms:<n>)"},
        {"initialized:5", "surplus field '5' (usage: initialized)"},
        {"link-rate:0", "a rate of 0 bytes a second"},
        {"link-pause:31536000.5", "'31536000.5' is more seconds than a pause may last (at most 31536000, a year)"},
        {"exit:256", "'256' " + c_code},
        {"bogus", c_noCommand},
        {"", c_noCommand},
        {"peer-both:1", "a remote-peer command: it needs --peer"},
    };
    HostEmu::Host& host = HostEmu::Host::Create(HostEmu::HostConfig{});
    void* library = ::dlopen("libc.so.6", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library);
    for (const RefusedCommand& c : cases)
    {
        std::ostringstream out;
        HostEmu::Scenario scenario(host, library, out);
        // Both commands in front are valid and print something. If each command were checked only
        // when its turn came, "write_calls=" and "clock_ms=" would already be in the output before
        // the refusal.
        EXPECT_EQ(2, scenario.Run({"report", "clock-ms", c.command})) << c.command << ": " << out.str();
        EXPECT_NE(std::string::npos, out.str().find(RefusalLines(c))) << c.command << ":\n" << out.str();
        EXPECT_EQ(std::string::npos, out.str().find("write_calls=")) << c.command << ": the report ran";
        EXPECT_EQ(std::string::npos, out.str().find("clock_ms=")) << c.command << ": the clock ran";
    }
    ::dlclose(library);
}

// The program ends with status 2 and the lines of the refusal, the remote peer's commands
// included; a module command the module does not take is refused before it is sent.
TEST(HostEmulatorProgram, CommandsAreRefusedByName)
{
    // Each row brings the options its refusal depends on. With --link-rate there is a link, so
    // "link-rate:0" is shown to fail on its value; without one, "link-rate:4MB" fails for want of
    // a link. The peer rows also show two number ranges: peer-both:-1 is measured against the
    // 64-bit limit, while 4294967296 is one too many for peer-wait-sessions.
    const struct
    {
        std::string options;
        RefusedCommand refused;
    } cases[] = {
        {"", {"initialized:5", "surplus field '5' (usage: initialized)"}},
        {"", {"exit:256", "'256' " + c_code}},
        {"", {"chunk-size:0", "'0' " + c_positive}},
        {"", {"link-rate:4MB", c_noLink}},
        {"--link-rate 16KB", {"link-rate:0", "a rate of 0 bytes a second"}},
        {"--link-rate 16KB", {"link-rate:4MB/s", "'4MB/s' " + c_rate}},
        {"--peer", {"bogus", c_noCommand}},
        {"--peer", {"peer-bogus", c_noCommand}},
        {"--peer", {"peer-both:-1", "'-1' " + c_u64}},
        {"--peer", {"peer-both:10:now", "surplus field 'now' (usage: peer-both:<bytes>[:nowait])"}},
        {"--peer", {"peer-blast:1:x", "'x' " + c_u64}},
        {"--peer", {"peer-blast:1:2:3:4", "surplus field '3' (usage: peer-blast:<from>[:<to>][:nowait])"}},
        {"--peer", {"peer-wait-session:sideways", "'sideways' is not up or down"}},
        {"--peer", {"peer-wait-sessions:4294967296", "'4294967296' " + c_u32}},
        {"--peer", {"peer-wait-module:0", "'0' " + c_positive}},
        {"--peer", {"peer-echo-rounds:100:0", "'0' " + c_positive}},
        {"--peer",
         {"peer-module:bogus",
          "'bogus' is not a command of the module (echo, sink, stream, blast, stall, exit, crash, close, report)"}},
        {"--peer", {"peer-module:exit 300", "'300' is not a whole number from 0 to 255 (decimal digits)"}},
        {"--peer", {"peer-module:exit", "exit takes 1 argument: <code>"}},
        {"--peer", {"peer-module:", "the field <command> is empty"}},
    };
    for (const auto& c : cases)
    {
        const std::string& command = c.refused.command;
        // The single quotes hand the command over as one word. Without them the shell would split
        // "peer-module:exit 300" at the space and the emulator would see two commands. No command
        // in the table may hold a single quote itself.
        const ProgramRun run = RunProgram("--module libc.so.6 --no-report " + c.options + " '" + command + "'", true);
        EXPECT_EQ(2, run.status) << command << ": " << run.out;
        // Searched for anywhere in the output, since both streams are captured together and other
        // lines may stand around the refusal.
        EXPECT_NE(std::string::npos, run.out.find(RefusalLines(c.refused))) << command << ":\n" << run.out;
    }
}

// A scenario whose last command is refused ends with status 2 before its first runs: the exit at
// its start (status 0) and the clock's line never come, with the remote peer too.
TEST(HostEmulatorProgram, ACommandRefusedAtTheEndIsFoundBeforeTheFirstRuns)
{
    // One row runs without the peer and the others with it, because the host's commands and the
    // peer's are read by different tables and both have to be checked before the start.
    const struct
    {
        std::string options;
        RefusedCommand refused;
    } cases[] = {
        {"", {"sleep-ms:x", "'x' " + c_u32}},
        {"--peer", {"peer-both:1:now", "surplus field 'now' (usage: peer-both:<bytes>[:nowait])"}},
        {"--peer",
         {"peer-module:bogus",
          "'bogus' is not a command of the module (echo, sink, stream, blast, stall, exit, crash, close, report)"}},
    };
    for (const auto& c : cases)
    {
        const std::string& command = c.refused.command;
        // The refused command stands behind exit:0, so a program that ran commands as it read them
        // would end with status 0 and never reach it.
        const ProgramRun run =
            RunProgram("--module libc.so.6 --no-report " + c.options + " clock-ms exit:0 '" + command + "'", true);
        EXPECT_EQ(2, run.status) << command << ": " << run.out;
        EXPECT_NE(std::string::npos, run.out.find(RefusalLines(c.refused))) << command << ":\n" << run.out;
        // clock-ms stands before the exit, so its line would show up even in a run that the exit
        // then ended.
        EXPECT_EQ(std::string::npos, run.out.find("clock_ms=")) << command << ":\n" << run.out;
    }
}

// The process ends with the code typed, read as decimal; a code above 255 is refused, not taken
// modulo 256.
TEST(HostEmulatorProgram, ExitEndsWithTheCodeTyped)
{
    // Status 2 in this table means refused. 256 would wrap to 0, so expecting 2 tells a refusal
    // from a wrapped code, and "exit:010" must give 10, not the octal 8. In the row with
    // --term-exit 256 the option is refused, so exit:0 never gets to set the status. In the last
    // row the code given to exit wins over the one given to --term-exit.
    const struct
    {
        std::string args;
        int status;
    } cases[] = {
        {"exit:0", 0},
        {"exit:7", 7},
        {"exit:010", 10},
        {"exit:255", 255},
        {"exit:256", 2},
        {"exit:0x10", 2},
        {"--term-exit 256 exit:0", 2},
        {"--term-exit 255 exit:3", 3},
    };
    for (const auto& c : cases)
    {
        // Both streams are captured so that a failed row can show what the program said; only the
        // status is checked.
        const ProgramRun run = RunProgram("--module libc.so.6 --no-report " + c.args, true);
        EXPECT_EQ(c.status, run.status) << c.args << ": " << run.out;
    }
}

TEST(HostEmulatorProgram, AnUnknownOptionFailsWithTheUsage)
{
    // x.so need not exist: the option is refused while the arguments are parsed, before a module
    // is loaded.
    const ProgramRun run = RunProgram("--module x.so --bogus", true);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(0u, run.out.find("host_emulator: unknown option --bogus\nusage: host_emulator")) << run.out;
    // The usage printed with the error must include the option rows too, not just its first line.
    EXPECT_NE(std::string::npos, run.out.find("\n  --link-rate")) << run.out;
}
