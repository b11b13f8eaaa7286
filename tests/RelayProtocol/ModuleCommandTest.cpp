// The commands the stand-in module takes: a verb it knows with as many arguments as it takes,
// each decimal digits; anything else is refused with a reason the remote peer prints before it
// sends the command.

#include <string>

#include <gtest/gtest.h>

#include "RelayFrames.h"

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
        {"exit 256", "'256' is not an exit status from 0 to 255 (decimal digits)"},
        {"exit -1", "'-1' is not a number from 0 to 18446744073709551615 (decimal digits)"},
        {"exit 0x10", "'0x10' is not a number from 0 to 18446744073709551615 (decimal digits)"},
        {"sink x", "'x' is not a number from 0 to 18446744073709551615 (decimal digits)"},
        {"sink 18446744073709551616", "'18446744073709551616' is not a number from 0 to 18446744073709551615 (decimal digits)"},
        {"stream 1 2", "stream takes 3 arguments: <bytes> <seed> <window>"},
        {"close now", "close takes 0 arguments"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.why, Relay::CommandRefusal(c.text)) << "'" << c.text << "'";
}
