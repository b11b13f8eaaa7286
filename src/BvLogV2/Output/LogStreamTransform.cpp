#include "BvLogV2/Output/LogStreamTransform.h"

#include "ESS/ErrorsSubsystem.h"

namespace BvLogV2
{
    StreamTransform::StreamTransform(std::uint32_t seed) : m_generator(seed)
    {
    }

    Utils::ByteArray StreamTransform::BlockProcess(const void* p, std::size_t count)
    {
        ESS_ASSERT(p != 0);
        ESS_ASSERT(count > 0);
        Utils::ByteArray res(p, count);
        Apply(res.GetDataForWrite(), count);
        return res;
    }

    void StreamTransform::Apply(std::uint8_t* p, std::size_t count)
    {
        // A uniform distribution of 0..255 over the generator's 32-bit outputs takes each output's
        // top byte (256 buckets of 2^24 values, never a rejection): taken here directly.
        for (std::size_t i = 0; i < count; ++i)
            p[i] ^= static_cast<std::uint8_t>(m_generator() >> 24);
    }
}
