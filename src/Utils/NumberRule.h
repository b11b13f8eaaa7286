#pragma once
// The one rule for numbers the tools and the module's entry modes read (the launcher's mode
// arguments, the host emulator's options and command fields, the stand-in media module's
// commands): decimal digits only, leading zeros allowed and ignored ("08" is 8, "010" is 10); no
// sign, no blanks, no "0x" hexadecimal, no octal, nothing after the number, so a minus never wraps
// into a huge unsigned value. A text that is not such a number in the range raises
// std::invalid_argument with one wording, which quotes it, for the caller to put the option's,
// field's or argument's name in front:
//   "'<text>' is not a whole number from <min> to <max> (decimal digits)"
// Plain C++ without the framework (the stand-in module links it alone). Pure functions, any thread.

#include <cstdint>
#include <string>

namespace Utils
{
    std::uint64_t WholeNumber(const std::string& text, std::uint64_t max, std::uint64_t min = 0);

    // The same rule for a range that reaches below zero: a minus in front of the digits only
    // where 'min' is negative ("-0" is 0); the same wording.
    std::int64_t SignedWholeNumber(const std::string& text, std::int64_t min, std::int64_t max);
}
