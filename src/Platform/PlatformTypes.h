#pragma once
#include <cstdint>

namespace Platform
{
    using byte = std::uint8_t;
    using word = std::uint16_t;
    using dword = std::uint32_t;

    // A wait limit in milliseconds; -1 (all ones) means no limit.
    using Interval = std::int32_t;
    constexpr Interval c_infinite = -1;
}
