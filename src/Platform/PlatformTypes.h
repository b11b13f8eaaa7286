#pragma once
#include <cstdint>

namespace Platform
{
    using byte = std::uint8_t;
    using word = std::uint16_t;
    using dword = std::uint32_t;

    // A wait limit in milliseconds. The all-ones value (4,294,967,295, what -1 converts to) means
    // no limit; every other value, however large, is a limit. Every wait keeps this rule.
    using Interval = std::uint32_t;
    constexpr Interval c_infinite = 0xFFFFFFFFu;
}
