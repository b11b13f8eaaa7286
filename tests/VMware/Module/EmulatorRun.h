#pragma once
// Runs the host emulator against a built module in a fresh process, with a private temporary
// folder (where the module's early log file lands), and gives back what it printed and logged.

#include <map>
#include <string>
#include <vector>

namespace ModuleTest
{
    struct EmulatorRun
    {
        int status = -1;  // exit status; -1 when it crashed or did not finish
        std::string out;
        std::string err;
        std::string log;  // every log file of the temporary folder

        // The value of a "key=value" line of the output; "" when there is none.
        std::string Value(const std::string& key) const;
        std::size_t LogCount(const std::string& text) const;
        // Whether the texts appear in the log in this order.
        bool LogInOrder(const std::vector<std::string>& texts) const;
    };

    EmulatorRun RunEmulator(const std::string& module, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {});

    std::string PlainModule();
    std::string ProbeModule();
}
