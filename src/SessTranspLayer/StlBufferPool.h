#pragma once
// The buffers a session engine writes its packets into, reused once the transport and every
// receiver have let go of them: a ring of buffers of one capacity, taken in turn. A packet that
// does not fit, or whose turn finds its buffer still held, gets a new buffer of its own, which the
// pool does not keep.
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

        // An array of 'size' bytes that no other array refers to, written by write(array), which
        // may call the array's modifying operations without a copy being made.
        template<class TWrite>
        Utils::ByteArray Make(std::size_t size, const TWrite& write)
        {
            if (Utils::ByteArray* slot = Free(size))
            {
                write(*slot);
                return *slot;
            }
            Utils::ByteArray own(size);
            own.Resize(size);
            write(own);
            return own;
        }

    private:
        // The ring's next buffer resized to 'size', when it fits and no one holds it; else null.
        Utils::ByteArray* Free(std::size_t size);

        const std::size_t m_capacity;
        std::vector<Utils::ByteArray> m_ring;
        std::size_t m_next = 0;
    };
}
