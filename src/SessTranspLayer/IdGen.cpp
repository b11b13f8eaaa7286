/*
 * Draws random source and session ids from one generator shared by the whole process, under a lock
 * so that several threads may ask.
 */
#include "SessTranspLayer/IdGen.h"

#include <mutex>

#include "Platform/PlatformTime.h"
#include "Utils/Random.h"

namespace SessTranspLayer
{
    namespace
    {
        const unsigned int c_range = 0xFFFFFFFFu;

        struct Generator
        {
            std::mutex m_mutex;
            Utils::Random m_random{Platform::GetSystemTickCount()};
        };

        Generator& Instance()
        {
            // Left allocated so that ids can still be drawn while other statics are destroyed at
            // exit.
            static Generator* const g_generator = new Generator;  // never destroyed
            return *g_generator;
        }
    }

    SrcId IdGen::GenSrcId()
    {
        Generator& g = Instance();
        std::lock_guard<std::mutex> lock(g.m_mutex);
        const std::uint64_t r1 = g.m_random.Next(c_range);
        const std::uint64_t r2 = g.m_random.Next(c_range);
        // Adding 1 keeps a zero draw from zeroing the product: 0 and 4 give 1 * 5 = 5.
        return SrcId((r1 + 1) * (r2 + 1));
    }

    std::uint32_t IdGen::GenSessionId()
    {
        Generator& g = Instance();
        std::lock_guard<std::mutex> lock(g.m_mutex);
        return g.m_random.Next(c_range) + 1;
    }
}
