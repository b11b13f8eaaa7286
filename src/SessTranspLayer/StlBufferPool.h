#pragma once
// The buffers a session engine writes its packets into, reused once the transport and every
// receiver have let go of them: a ring of buffers of one capacity, taken in turn. A packet that
// does not fit, or whose turn finds its buffer still held, gets a new buffer of its own.
//
// Owned by one engine and used on its thread; the buffers it hands out may be held and dropped on
// any thread (a buffer is reused only when no other array refers to it).

#include <cstddef>
#include <vector>

#include "Utils/ByteArray.h"

namespace SessTranspLayer
{
    class StlBufferPool
    {
    public:
        // count buffers of 'capacity' bytes each, made when first needed.
        StlBufferPool(std::size_t count, std::size_t capacity);

        // An array of 'size' bytes (contents unwritten) that no other array refers to, for the
        // caller to write and then copy out. Valid until the next call.
        Utils::ByteArray& Take(std::size_t size);

    private:
        const std::size_t m_capacity;
        std::vector<Utils::ByteArray> m_ring;
        std::size_t m_next = 0;
        Utils::ByteArray m_own;  // the last buffer made outside the ring
    };
}
