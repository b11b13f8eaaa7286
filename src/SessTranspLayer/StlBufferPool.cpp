/*
 * Lends out a ring's buffers in turn, each allocated at its first turn and reused only when
 * unshared.
 */
#include "SessTranspLayer/StlBufferPool.h"

namespace SessTranspLayer
{
    StlBufferPool::StlBufferPool(std::size_t count, std::size_t capacity) : m_capacity(capacity), m_ring(count)
    {
    }

    Utils::ByteArray* StlBufferPool::Free(std::size_t size)
    {
        if (size > m_capacity || m_ring.empty())
            return nullptr;
        Utils::ByteArray& slot = m_ring[m_next];
        if (slot.IsNull())
            slot = Utils::ByteArray(m_capacity);
        // m_next stays put, so the next call tries this same slot again.
        if (slot.IsShared())
            return nullptr;
        m_next = (m_next + 1) % m_ring.size();
        slot.Resize(size);
        return &slot;
    }
}
