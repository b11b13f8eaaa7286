#pragma once
// Numbers typed on the host emulator's command line (option values and the fields of scenario and
// remote-peer commands). Whole numbers follow the one number rule (Utils/NumberRule.h's
// WholeNumber: decimal digits, leading zeros ignored, no sign, no "0x"). A text that is not such a
// number raises std::invalid_argument with a reason that quotes it, for the caller to put the
// option's or the command's name in front. Pure functions, any thread.

#include <cstdint>
#include <string>

#include "Utils/NumberRule.h"

namespace HostEmu
{
    // Decimal digits, from 'min' to 'max':
    // "'<text>' is not a whole number from <min> to <max> (decimal digits)".
    using Utils::WholeNumber;

    // Decimal digits with an optional fraction ("3", "0.5"):
    // "'<text>' is not a number of <what> (digits, a fraction after '.')".
    double DecimalNumber(const std::string& text, const std::string& what);

    // Bytes a second: a number as DecimalNumber reads it, then a unit B, K, KB, M, MB, KiB or MiB
    // (none: bytes; "4MB", "4MiB", "500KB", "64KiB", "1.5KiB"), below 10^18, the part of a byte
    // dropped. At least one byte a second, or with 'zero' also less (0 returned, for a caller
    // that refuses a rate of 0 in its own words):
    // "'<text>' is not a rate of at least one byte a second (a number, then B, K, KB, M, MB, KiB or MiB)".
    std::uint64_t ByteRate(const std::string& text, bool zero = false);
}
