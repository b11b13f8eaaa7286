#pragma once
// Small value types shared by every part of the log: levels, masks and the node creation modes.

#include <cstdint>

namespace BvLogV2
{
    // A tag's level, 1..31. Level n is active in a mask when bit n-1 is set.
    using LogLevel = std::int16_t;
    using LogLevelMask = std::uint32_t;

    const LogLevel c_logLevelCount = 32;

    // The named levels; other numbers (9..15, 17..31) are valid tag levels without a name.
    enum class KnownLogLevel : LogLevel
    {
        Important = 1,
        Error = 2,
        LogError = 3,
        LogTraceOnce = 4,
        Warning = 5,
        LogInfo = 6,
        Info = 7,
        LogTrace = 8,
        User = 16,
    };

    // How a child node is named: Unique keeps the given name unless a sibling has it, Generator
    // always appends "-" and the parent's next counter value.
    enum class CtorMode
    {
        Unique = 0,
        Generator = 1,
    };

    // Whether children may outlive the last handle of their parent without that being an error.
    enum class ChildrenDetach
    {
        Forbidden = 0,
        Allowed = 1,
    };
}
