#pragma once
// Reads the arguments of an entry mode (AppEntry.h) by position, each under its name. A missing,
// surplus or unreadable argument is reported as one line on the given stream, naming the mode and
// the argument, for example
//   "BvLogBenchLoopV2: argument 1 (count) 'abc' is not a whole number from 0 to 18446744073709551615 (decimal digits)"
//   "SharedMemTranspTest: argument 2 (memName) is missing"
// and nothing is thrown: the mode then returns a non-zero code (c_badArguments unless it has a
// failure code of its own). Booleans read as LexicalCast reads them; numbers follow the tools' one
// number rule (Utils/NumberRule.h: decimal digits, leading zeros ignored, "08" is 8) in
// the type's range, nothing else: no '+', no spaces, no "0x"; a minus sign only in front of a
// signed number.
// One mode's call on one thread; the argument list must outlive the reader.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include <boost/optional.hpp>

namespace Utils
{
    class ArgStringList;

    class EntryArgs
    {
    public:
        static constexpr int c_badArguments = -1;

        EntryArgs(const std::string& mode, const ArgStringList& args, std::ostream& out);

        std::size_t Size() const;

        // Whether 'min' to names.size() arguments are given; else the line for the first missing
        // one, or "<n> arguments given, at most <max> (<names>)" ("takes no arguments, <n> given"
        // for a mode without any).
        bool CountIn(std::size_t min, const std::vector<std::string>& names) const;

        // Argument 'index' as T (bool, int, unsigned int or unsigned long); none after the line
        // "argument <index + 1> (<name>) is missing" or "... '<text>' is not a whole number from <min> to <max> (decimal digits)" (or "is not a boolean ...").
        template<class T>
        boost::optional<T> Read(std::size_t index, const std::string& name) const;

        // Prints "<mode>: argument <index + 1> (<name>) '<text>' <why>" (without the quoted text
        // when 'quote' is false: a reason that quotes it already); false.
        bool Refuse(std::size_t index, const std::string& name, const std::string& why, bool quote = true) const;

    private:
        bool Missing(std::size_t index, const std::string& name) const;
        void Line(const std::string& text) const;

        std::string m_mode;
        const ArgStringList& m_args;
        std::ostream& m_out;
    };
}
