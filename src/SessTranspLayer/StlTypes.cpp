/*
 * Checks a connection's parameters before use: the role, the sizes, and each time against the
 * timer limits.
 */
#include "SessTranspLayer/StlTypes.h"

namespace SessTranspLayer
{
    namespace
    {
        const std::uint64_t c_minTimerMs = 1;
        const std::uint64_t c_maxTimerMs = 1296000000;

        bool TimerRange(std::uint64_t ms) { return ms >= c_minTimerMs && ms <= c_maxTimerMs; }
    }

    bool StlConnectionParam::IsValid() const
    {
        if (role != RoleServer && role != RoleClient)
            return false;
        if (maxPacketSize < 1 || maxPacketDataSize < 1)
            return false;
        if (fragmentationTimeoutMs < 0)
            return false;
        const std::uint64_t watch = static_cast<std::uint64_t>(respTimeout) + pingIntervalMs;
        // The fragmentation time must be in range even when useFragmentationTimeout is false. The
        // sum was widened to 64 bits, so it cannot wrap into range.
        return TimerRange(respTimeout) && TimerRange(pingIntervalMs) && TimerRange(watch) &&
               TimerRange(static_cast<std::uint64_t>(fragmentationTimeoutMs));
    }
}
