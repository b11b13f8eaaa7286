/*
 * Turns a line of command text into a call on a ModuleActions object, or into a sentence saying
 * why it can't. Parse splits the text at blanks, finds the table row with that verb and reads the
 * words after it as numbers. CommandRefusal stops there and hands back the reason, while
 * RunCommand goes on to the row's function. Both rest on the same Parse, so they refuse the same
 * texts in the same words, and an empty reason means the text was accepted.
 */
#include "ModuleCommands.h"

#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Utils/NumberRule.h"

namespace Relay
{
    namespace
    {
        using Values = std::vector<std::uint64_t>;

        struct Argument
        {
            const char* name;
            std::uint64_t max;
        };

        struct ModuleCommand
        {
            const char* verb;
            std::vector<Argument> arguments;
            // Indexes the values unchecked: Parse lets through exactly as many as the row has
            // arguments, so a row's function must not read beyond its own list.
            void (*run)(ModuleActions& actions, const Values& values);
        };

        constexpr std::uint64_t c_count = std::numeric_limits<std::uint64_t>::max();

        const std::vector<ModuleCommand>& ModuleCommands()
        {
            // Never destroyed: the remote peer reads it on the program's main thread while an exit
            // on another thread may run the static destructors.
            static const auto* c_commands = new std::vector<ModuleCommand>{
                {"echo", {}, [](ModuleActions& a, const Values&) { a.Echo(); }},
                {"sink", {{"<seed>", c_count}}, [](ModuleActions& a, const Values& v) { a.Sink(v[0]); }},
                {"stream", {{"<bytes>", c_count}, {"<seed>", c_count}, {"<window>", c_count}},
                 [](ModuleActions& a, const Values& v) { a.Stream(v[0], v[1], v[2]); }},
                {"blast", {{"<bytes>", c_count}, {"<seed>", c_count}},
                 [](ModuleActions& a, const Values& v) { a.Blast(v[0], v[1]); }},
                {"stall", {}, [](ModuleActions& a, const Values&) { a.Stall(); }},
                {"exit", {{"<code>", 255}}, [](ModuleActions& a, const Values& v) { a.Exit(static_cast<int>(v[0])); }},
                {"crash", {}, [](ModuleActions& a, const Values&) { a.Crash(); }},
                {"close", {}, [](ModuleActions& a, const Values&) { a.Close(); }},
                {"report", {}, [](ModuleActions& a, const Values&) { a.Report(); }},
            };
            return *c_commands;
        }

        // Builds, for example, "stream takes 3 arguments: <bytes> <seed> <window>"; without
        // arguments it ends at "takes 0 arguments".
        std::string Usage(const ModuleCommand& command)
        {
            const std::size_t count = command.arguments.size();
            std::string usage = std::string(command.verb) + " takes " + std::to_string(count) + " argument" +
                                (count == 1 ? "" : "s");
            for (std::size_t i = 0; i < count; ++i)
                usage += std::string(i == 0 ? ": " : " ") + command.arguments[i].name;
            return usage;
        }

        // The command's row and its arguments' values, or why the text is none.
        struct Parsed
        {
            // Points into the table, which outlives every Parsed; null for an unknown verb, and
            // then 'why' is set.
            const ModuleCommand* command = nullptr;
            // Complete only while 'why' is empty: a refused number leaves those read before it.
            Values values;
            std::string why;
        };

        Parsed Parse(const std::string& text)
        {
            std::istringstream in(text);
            // Stays empty for empty or blank text, which matches no row and is refused as ''.
            std::string verb;
            in >> verb;
            std::vector<std::string> words;
            for (std::string word; in >> word;)
                words.push_back(word);
            Parsed parsed;
            std::string verbs;
            // Runs to the end even after a match, since the refusal lists every verb.
            for (const ModuleCommand& command : ModuleCommands())
            {
                verbs += (verbs.empty() ? "" : ", ") + std::string(command.verb);
                if (verb == command.verb)
                    parsed.command = &command;
            }
            if (parsed.command == nullptr)
            {
                parsed.why = "'" + verb + "' is not a command of the module (" + verbs + ")";
                return parsed;
            }
            // Must come before the numbers are read: a surplus word would index past the row's
            // arguments.
            if (words.size() != parsed.command->arguments.size())
            {
                parsed.why = Usage(*parsed.command);
                return parsed;
            }
            try
            {
                for (std::size_t i = 0; i < words.size(); ++i)
                    parsed.values.push_back(Utils::WholeNumber(words[i], parsed.command->arguments[i].max));
            }
            catch (const std::invalid_argument& e)
            {
                parsed.why = e.what();
            }
            return parsed;
        }
    }

    std::string CommandRefusal(const std::string& text)
    {
        return Parse(text).why;
    }

    std::string RunCommand(const std::string& text, ModuleActions& actions)
    {
        const Parsed parsed = Parse(text);
        // The command can't be null here, as an unknown verb always gives a reason. "exit 7" calls
        // Exit(7); "exit 300" calls nothing.
        if (parsed.why.empty())
            parsed.command->run(actions, parsed.values);
        return parsed.why;
    }
}
