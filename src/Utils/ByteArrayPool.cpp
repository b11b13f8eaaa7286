/*
 * Hands out ring buffers for reuse: Make, and Copy through it, asks Free for one and makes an
 * array of its own when the answer is null.
 */
#include "Utils/ByteArrayPool.h"

#include <cstring>

namespace Utils
{
    ByteArrayPool::ByteArrayPool(std::size_t count, std::size_t capacity) : m_capacity(capacity), m_ring(count)
    {
    }

    ByteArray ByteArrayPool::Copy(const void* p, std::size_t size, std::size_t ownCapacity)
    {
        return Make(
            size,
            [p, size](ByteArray& out) {
                if (size > 0)
                    std::memcpy(out.GetDataForWrite(), p, size);
            },
            ownCapacity);
    }

    ByteArray* ByteArrayPool::Free(std::size_t size)
    {
        if (size > m_capacity || m_ring.empty())
            return nullptr;
        // A buffer still held is passed over, so one that is held long stops no other's reuse.
        ByteArray& slot = m_ring[m_next];
        // The turn moves on before the buffer is tested, so a refused call uses it up too; with 3
        // buffers m_next runs 0, 1, 2, 0.
        m_next = (m_next + 1) % m_ring.size();
        if (slot.IsNull())
            slot = ByteArray(m_capacity);
        if (slot.IsShared())
            return nullptr;
        slot.Resize(size);
        return &slot;
    }
}
