#pragma once
// The command-line arguments handed to an entry mode: narrow texts in the locale's encoding, with
// the access of a double-ended queue (size, index, iteration, removal at the front).
//
// Built from argc / argv, argv[0] included; on macOS (which this build always reports) the
// arguments the system adds to a launched application ("-psn_...", "-qmljsdebugger...", any
// letter case) are dropped.

#include <deque>
#include <string>

namespace Utils
{
    class ArgStringList : public std::deque<std::string>
    {
    public:
        ArgStringList() = default;
        ArgStringList(int argc, char** argv);  // argc below 1 gives an empty list

        static bool FilterSpecialArg(const std::string& arg);  // true: drop it
    };
}
