#include "BvLogV2/Output/LogStreamTransform.h"

#include "ESS/ErrorsSubsystem.h"

namespace BvLogV2
{
    StreamTransform::StreamTransform(std::uint32_t seed) : m_generator(seed), m_distribution(0, 255)
    {
    }

    Utils::ByteArray StreamTransform::BlockProcess(const void* p, std::size_t count)
    {
        ESS_ASSERT(p != 0);
        ESS_ASSERT(count > 0);
        Utils::ByteArray res(p, count);
        Platform::byte* bytes = res.GetDataForWrite();
        for (std::size_t i = 0; i < count; ++i)
            bytes[i] ^= static_cast<Platform::byte>(m_distribution(m_generator));
        return res;
    }
}
