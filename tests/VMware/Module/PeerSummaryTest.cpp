// The remote peer's "peer-summary" after transfers of each kind, in one host-emulator process with
// the built module and the stand-in media module: each direction is counted on its own, against
// what was asked of that direction, so a one-way transfer shows nothing moved the other way.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "VMware/Module/EmulatorRun.h"

using namespace ModuleTest;

namespace
{
    // The lines of the output that start with the text, in order.
    std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& start)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
        {
            if (line.rfind(start, 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }
}

TEST(PeerSummaryTest, CountsEachDirectionOnItsOwn)
{
    ModuleFolder folder(PlainModule());
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.Add(MediaModule()));
    ASSERT_TRUE(folder.Write("config.ini", ""));
    const struct
    {
        std::string command;
        std::string toModule;
        std::string fromModule;
    } cases[] = {
        {"peer-blast:3000000", "0 of 0 bytes (0.0 MiB)", "3000000 of 3000000 bytes (2.9 MiB)"},
        {"peer-blast:1048576:2097152", "2097152 of 2097152 bytes (2.0 MiB)", "1048576 of 1048576 bytes (1.0 MiB)"},
        {"peer-echo-rounds:131072:4", "524288 of 524288 bytes (0.5 MiB)", "524288 of 524288 bytes (0.5 MiB)"},
        // Last: the module is not read from while the flood runs.
        {"peer-flood:524288", "524288 of 524288 bytes (0.5 MiB)", "0 of 0 bytes (0.0 MiB)"},
    };
    std::vector<std::string> args{"--peer", "--peer-timeout", "60", "entry:VirtualChannelEntryEx", "connect",
                                  "peer-wait-session:up", "peer-wait-module"};
    for (const auto& c : cases)
    {
        args.push_back(c.command);
        args.push_back("peer-summary");
    }

    const EmulatorRun run = RunEmulator(folder.Module(), args);

    ASSERT_EQ(0, run.status) << run.out << run.err;
    const std::vector<std::string> to = LinesStartingWith(run.out, "  remote -> module: ");
    const std::vector<std::string> from = LinesStartingWith(run.out, "  module -> remote: ");
    ASSERT_EQ(std::size(cases), to.size()) << run.out;
    ASSERT_EQ(std::size(cases), from.size()) << run.out;
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_EQ("  remote -> module: " + cases[i].toModule, to[i]) << cases[i].command;
        EXPECT_EQ("  module -> remote: " + cases[i].fromModule, from[i]) << cases[i].command;
    }
}

// A summary with no transfer before it says so and fails the scenario: nothing was relayed.
TEST(PeerSummaryTest, WithoutATransferItFailsSayingSo)
{
    ModuleFolder folder(PlainModule());
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.Write("config.ini", ""));

    const EmulatorRun run =
        RunEmulator(folder.Module(), {"--peer", "entry:VirtualChannelEntryEx", "connect", "peer-summary", "disconnect"});

    EXPECT_EQ(3, run.status) << run.out << run.err;
    EXPECT_EQ(std::vector<std::string>{"summary: FAILED: no transfer ran"}, LinesStartingWith(run.out, "summary: "))
        << run.out;
}
