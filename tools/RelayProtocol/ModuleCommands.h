#pragma once
// The commands the stand-in media module takes ('C' frames, RelayFrames.h), in one table: each
// row is a verb, its arguments (name and largest value, each read by the tools' number rule), the
// module's action it runs, and so the usage the refusals print. The remote peer refuses a command
// by the table before it sends it; the module runs it by the same table, so no verb can be taken
// by one and not the other:
//   "echo", "sink <seed>", "stream <bytes> <seed> <window>", "blast <bytes> <seed>", "stall",
//   "exit <code>" (0 to 255), "crash", "close", "report"; blanks between the words.
// Plain C++ without the framework. The table is constant and never destroyed, any thread.

#include <cstdint>
#include <string>

namespace Relay
{
    // What the module does for each command: the module implements every one.
    class ModuleActions
    {
    public:
        virtual void Echo() = 0;
        virtual void Sink(std::uint64_t seed) = 0;
        virtual void Stream(std::uint64_t bytes, std::uint64_t seed, std::uint64_t window) = 0;
        virtual void Blast(std::uint64_t bytes, std::uint64_t seed) = 0;
        virtual void Stall() = 0;
        virtual void Exit(int code) = 0;
        virtual void Crash() = 0;
        virtual void Close() = 0;
        virtual void Report() = 0;

    protected:
        ~ModuleActions() = default;
    };

    // Why the module would not take the command text, or "" when it would:
    //   "'bogus' is not a command of the module (echo, sink, ...)"
    //   "exit takes 1 argument: <code>", "'300' is not a whole number from 0 to 255 (decimal digits)"
    std::string CommandRefusal(const std::string& text);

    // Runs the command's action on 'actions' and returns "", or runs nothing and returns why
    // (CommandRefusal's words).
    std::string RunCommand(const std::string& text, ModuleActions& actions);
}
