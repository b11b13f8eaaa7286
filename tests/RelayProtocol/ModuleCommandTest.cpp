// The commands the stand-in module takes: a verb it knows with as many arguments as it takes,
// each a whole number by the tools' number rule; anything else is refused with a reason the
// remote peer prints before it sends the command and the module prints when one reaches it.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "ModuleCommands.h"

TEST(RelayModuleCommands, TakenAndRefused)
{
    const std::string verbs = "(echo, sink, stream, blast, stall, exit, crash, close, report)";
    const struct
    {
        std::string text;
        std::string why;  // "" taken
    } cases[] = {
        {"echo", ""},
        {"sink 5", ""},
        {"stream 100 7 65536", ""},
        {"blast 10 3", ""},
        {"stall", ""},
        {"exit 3", ""},
        {"exit 255", ""},
        {"exit 007", ""},
        {"  exit   3 ", ""},
        {"crash", ""},
        {"close", ""},
        {"report", ""},
        {"bogus", "'bogus' is not a command of the module " + verbs},
        {"", "'' is not a command of the module " + verbs},
        {"Exit 3", "'Exit' is not a command of the module " + verbs},
        {"exit", "exit takes 1 argument: <code>"},
        {"exit 3 4", "exit takes 1 argument: <code>"},
        {"exit 256", "'256' is not a whole number from 0 to 255 (decimal digits)"},
        {"exit -1", "'-1' is not a whole number from 0 to 255 (decimal digits)"},
        {"exit 0x10", "'0x10' is not a whole number from 0 to 255 (decimal digits)"},
        {"sink x", "'x' is not a whole number from 0 to 18446744073709551615 (decimal digits)"},
        {"sink 18446744073709551616", "'18446744073709551616' is not a whole number from 0 to 18446744073709551615 (decimal digits)"},
        {"stream 1 2", "stream takes 3 arguments: <bytes> <seed> <window>"},
        {"close now", "close takes 0 arguments"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.why, Relay::CommandRefusal(c.text)) << "'" << c.text << "'";
}

namespace
{
    // The module's actions as a line each: what the module would do.
    class RecordedActions final : public Relay::ModuleActions
    {
    public:
        std::string m_calls;

        void Echo() override { Add("echo"); }
        void Sink(std::uint64_t seed) override { Add("sink " + std::to_string(seed)); }
        void Stream(std::uint64_t bytes, std::uint64_t seed, std::uint64_t window) override
        {
            Add("stream " + std::to_string(bytes) + " " + std::to_string(seed) + " " + std::to_string(window));
        }
        void Blast(std::uint64_t bytes, std::uint64_t seed) override
        {
            Add("blast " + std::to_string(bytes) + " " + std::to_string(seed));
        }
        void Stall() override { Add("stall"); }
        void Exit(int code) override { Add("exit " + std::to_string(code)); }
        void Crash() override { Add("crash"); }
        void Close() override { Add("close"); }
        void Report() override { Add("report"); }

    private:
        void Add(const std::string& call) { m_calls += (m_calls.empty() ? "" : ";") + call; }
    };
}

// The module runs a command by the table the refusals read: each verb its own action with the
// values read by the number rule; a command the table refuses runs nothing and the module gets
// the same words, the command's usage among them.
TEST(RelayModuleCommands, RunByTheSameTable)
{
    const struct
    {
        std::string text;
        std::string calls;  // what ran
        std::string why;    // "" taken
    } cases[] = {
        {"echo", "echo", ""},
        {"sink 05", "sink 5", ""},
        {"stream 100 7 65536", "stream 100 7 65536", ""},
        {"stream 100 7 0", "stream 100 7 0", ""},
        {"blast 18446744073709551615 3", "blast 18446744073709551615 3", ""},
        {"stall", "stall", ""},
        {" exit  255", "exit 255", ""},
        {"crash", "crash", ""},
        {"close", "close", ""},
        {"report", "report", ""},
        {"exit", "", "exit takes 1 argument: <code>"},
        {"blast 10", "", "blast takes 2 arguments: <bytes> <seed>"},
        {"report now", "", "report takes 0 arguments"},
        {"exit 256", "", "'256' is not a whole number from 0 to 255 (decimal digits)"},
        {"stream 1 2 -3", "", "'-3' is not a whole number from 0 to 18446744073709551615 (decimal digits)"},
        {"Echo", "", "'Echo' is not a command of the module (echo, sink, stream, blast, stall, exit, crash, close, report)"},
    };
    for (const auto& c : cases)
    {
        RecordedActions actions;
        EXPECT_EQ(c.why, Relay::RunCommand(c.text, actions)) << "'" << c.text << "'";
        EXPECT_EQ(c.calls, actions.m_calls) << "'" << c.text << "'";
        EXPECT_EQ(c.why, Relay::CommandRefusal(c.text)) << "'" << c.text << "'";
    }
}
