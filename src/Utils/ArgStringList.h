#pragma once
// The command-line arguments handed to an entry mode: narrow strings (locale encoding) in a
// double-ended queue, built from argc/argv with the special arguments of the platform's
// launcher and debugger dropped, and serialisable as UTF-8 JSON text
// ({"arg0":"...","arg1":"..."}, compact) so that a list can be handed to another process.
//
// Contract: a value type, used by one thread at a time. Parsing malformed text raises
// Utils::JsonNode::Error.

#include <deque>
#include <string>
#include <vector>

namespace Utils
{
    class ByteArray;

    class ArgStringList : public std::deque<std::string>
    {
    public:
        ArgStringList() = default;
        // argv[0] to argv[argc - 1], in order, without the arguments FilterSpecialArg drops
        // (on macOS, which this build always is); a count below 1 gives an empty list.
        ArgStringList(int argc, char** argv);

        // The serialised form in a byte array (see FromUtf8Json / ToUtf8Json).
        explicit ArgStringList(const ByteArray& data);
        ByteArray Serialize() const;

        // Parses the serialised form: members "arg0", "arg1", ... up to the first missing
        // index; their values as text (numbers and booleans too). Empty text: an empty list.
        static ArgStringList FromUtf8Json(const std::string& utf8);
        // The serialised form: one compact JSON object, UTF-8.
        std::string ToUtf8Json() const;

        // True for an argument beginning with "-psn_" or "-qmljsdebugger", in any letter case.
        static bool FilterSpecialArg(const std::string& arg);

        // Every element converted from the locale encoding to wide text.
        std::vector<std::wstring> ToLocale() const;
    };
}
