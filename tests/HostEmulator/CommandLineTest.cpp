// The host emulator's command line: the option table parses the arguments, and the help is made
// from that table and the scenario's and the remote peer's command tables, so every name the
// parsers know is in the help. The program itself answers --help with the help and status 0, and
// an unknown option with the usage and status 2.

#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandLine.h"
#include "RemotePeer.h"
#include "Scenario.h"

namespace
{
    using Args = std::vector<std::string>;

    struct ProgramRun
    {
        int status = -1;
        std::string out;
    };

    // Runs the built program with the arguments (plain words); its standard output, or both
    // streams with 'withErrors'.
    ProgramRun RunProgram(const std::string& args, bool withErrors)
    {
        const std::string command = std::string(BV_HOST_EMULATOR) + " " + args + (withErrors ? " 2>&1" : " 2>/dev/null");
        ProgramRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return run;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            run.out.append(buffer, n);
        const int raw = ::pclose(pipe);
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
        for (const HostEmu::HelpRow& row : RemotePeer::Peer::Help())
            names.push_back(row.usage.substr(0, row.usage.find_first_of(":[")));
        return names;
    }

    // A value each option's form accepts.
    std::string SampleValue(const std::string& form)
    {
        static const std::map<std::string, std::string> c_samples = {
            {"<n>", "7"}, {"<path>", "module.so"}, {"<word>", "0x46524450"}, {"<init|open|close|write>", "write"},
            {"<complete|cancel|hold>", "hold"}, {"<rate>", "64KiB"}, {"<bytes>", "65536"}, {"<s>", "5"},
        };
        const auto it = c_samples.find(form);
        return it != c_samples.end() ? it->second : "";
    }
}

TEST(HostEmulatorCommandLine, TheHelpHasALineForEveryNameTheParsersKnow)
{
    const std::string help = HostEmu::HelpText();
    for (const std::string& name : ParsedNames())
        EXPECT_NE(std::string::npos, help.find("\n  " + name)) << name << " is not at the start of a help line";
    for (const char* name : {"--link-rate", "--complete-lag", "--peer", "--real-client", "entry:", "connect",
                             "link-pause:", "exit:", "peer-blast:", "peer-summary"})
        EXPECT_NE(std::string::npos, help.find("\n  " + std::string(name))) << name;
}

TEST(HostEmulatorCommandLine, NamesAreUniqueAndEveryRowHasHelp)
{
    std::set<std::string> seen;
    for (const std::string& name : ParsedNames())
        EXPECT_TRUE(seen.insert(name).second) << name << " appears twice";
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
        if (*option.form != '\0')
        {
            const std::string value = SampleValue(option.form);
            ASSERT_FALSE(value.empty()) << "no sample value for the form " << option.form << " of " << option.name;
            args.push_back(value);
        }
        args.push_back("report");
        HostEmu::EmulatorSettings settings;
        EXPECT_NO_THROW(settings = HostEmu::ParseCommandLine(args)) << option.name;
        EXPECT_EQ(Args{"report"}, settings.commands) << option.name;
    }
}

TEST(HostEmulatorCommandLine, OptionsSetWhatTheySay)
{
    using S = HostEmu::EmulatorSettings;
    const struct
    {
        Args args;
        bool (*holds)(const S&);
    } cases[] = {
        {{"--link-rate", "4MiB"}, [](const S& s) { return s.host.linkRate == 4194304; }},
        {{"--link-rate", "4MB"}, [](const S& s) { return s.host.linkRate == 4000000; }},
        {{"--link-rate", "500KB"}, [](const S& s) { return s.host.linkRate == 500000; }},
        {{"--complete-lag", "150"}, [](const S& s) { return s.host.completeLag == 150; }},
        {{"--writes", "cancel"}, [](const S& s) { return s.host.writes == HostEmu::WriteMode::Cancel; }},
        {{"--null-fn", "open", "--null-fn", "write"},
         [](const S& s) { return s.host.nullFunctions == std::set<std::string>{"open", "write"}; }},
        {{"--real-client"},
         [](const S& s) {
             return s.host.cbSize == 80 && s.host.completeLag == 150 && !s.host.terminatedServerName &&
                    s.host.failConnectionOnEntryFailure;
         }},
        {{"--peer", "--peer-timeout", "5", "--peer-window", "1024"},
         [](const S& s) {
             return s.withPeer && s.peer.m_waitLimit == std::chrono::seconds(5) && s.peer.m_window == 1024;
         }},
        {{"--no-report", "--no-record"}, [](const S& s) { return !s.report && !s.host.recordStreams; }},
        {{"--inheritable-fd", "--term-exit", "7"}, [](const S& s) { return s.inheritableFd && s.termExit == 7; }},
        {{"--help"}, [](const S& s) { return s.help; }},
        {{"--module", "m.so", "entry:VirtualChannelEntryEx", "connect", "--", "--not-an-option", "settle"},
         [](const S& s) {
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

TEST(HostEmulatorCommandLine, BadArgumentsNameWhatIsWrong)
{
    const struct
    {
        Args args;
        std::string why;
    } cases[] = {
        {{"--help-me"}, "unknown option --help-me"},
        {{"--link-rate"}, "missing value of --link-rate"},
        {{"--link-rate", "fast"}, ""},
        {{"--link-rate", "4GB"}, "bad rate 4GB"},
        {{"--writes", "lose"}, "bad write mode lose"},
        {{"--complete-lag", "12x"}, "not a number: 12x"},
    };
    for (const auto& c : cases)
    {
        try
        {
            HostEmu::ParseCommandLine(c.args);
            ADD_FAILURE() << ::testing::PrintToString(c.args) << " was taken";
        }
        catch (const std::invalid_argument& e)
        {
            if (!c.why.empty())
            {
                EXPECT_EQ(c.why, e.what());
            }
        }
    }
}

TEST(HostEmulatorProgram, HelpPrintsTheTablesAndSucceeds)
{
    const ProgramRun run = RunProgram("--help", false);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(HostEmu::HelpText(), run.out);
}

TEST(HostEmulatorProgram, AnUnknownOptionFailsWithTheUsage)
{
    const ProgramRun run = RunProgram("--module x.so --bogus", true);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(0u, run.out.find("host_emulator: unknown option --bogus\nusage: host_emulator")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("\n  --link-rate")) << run.out;
}
