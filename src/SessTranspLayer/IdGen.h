#pragma once
// Source and session ids from one process-wide generator, seeded with the system tick on first
// use. Any thread: one process-wide mutex serialises the draws.

#include <cstdint>

#include "SessTranspLayer/StlTypes.h"

namespace SessTranspLayer
{
    class IdGen
    {
    public:
        // (r1 + 1) * (r2 + 1) of two draws below 0xFFFFFFFF, in 64 bits; never 0.
        static SrcId GenSrcId();
        // One draw below 0xFFFFFFFF, plus 1; never 0.
        static std::uint32_t GenSessionId();
    };
}
