#pragma once
// Arrays whose buffers are reused once every other holder has let go of them: a ring of buffers
// of one capacity, taken in turn. An array that does not fit, or whose turn finds its buffer still
// held (by an array or a slice), gets a new buffer of its own, which the pool does not keep; the
// held buffer's turn comes again after the others'. So a pool keeps at most 'count' buffers of
// 'capacity' bytes, made when first needed, and never writes a buffer that anything else reads.
//
// One pool is used by one thread at a time (its owner serialises the calls); the arrays it hands
// out may be held and dropped on any thread (a buffer is reused only when no other array refers
// to it).

#include <cstddef>
#include <vector>

#include "Utils/ByteArray.h"

namespace Utils
{
    class ByteArrayPool
    {
    public:
        // count buffers of 'capacity' bytes each, made when first needed.
        ByteArrayPool(std::size_t count, std::size_t capacity);

        // An array of 'size' bytes that no other array refers to, written by write(array), which
        // may call the array's modifying operations without a copy being made. A buffer of its
        // own has the capacity max(size, ownCapacity).
        template<class TWrite>
        ByteArray Make(std::size_t size, const TWrite& write, std::size_t ownCapacity = 0)
        {
            if (ByteArray* slot = Free(size))
            {
                write(*slot);
                return *slot;
            }
            ByteArray own(size > ownCapacity ? size : ownCapacity);
            own.Resize(size);
            write(own);
            return own;
        }

        // A copy of the 'size' bytes at 'p' (not null), made as Make makes its arrays.
        ByteArray Copy(const void* p, std::size_t size, std::size_t ownCapacity = 0);

        std::size_t Capacity() const { return m_capacity; }

    private:
        // The ring's next buffer resized to 'size', when it fits and no one holds it; else null.
        ByteArray* Free(std::size_t size);

        std::size_t m_capacity;
        std::vector<ByteArray> m_ring;
        std::size_t m_next = 0;
    };
}
