#pragma once
// Buff: one side's view of one ring of the shared segment (a write-position word, a read-position
// word, then the data). A ring of S bytes with write position w and read position r (both below S)
// holds (w - r) mod S bytes; one byte always stays free, so w == r means empty and a full ring
// holds S - 1.
//
// Each side owns one position of a ring: the writer the write position, the reader the read
// position. The view keeps its own position locally (published with a release store after the
// bytes it covers) and loads the peer's with acquire in LoadPeer, which refuses a value outside the
// ring: the peer is outside input, and a refused value never reaches the arithmetic. Not
// thread-safe: one view is used by one thread; the two views of a ring may run on two threads
// or in two processes.

#include <cstdint>

#include "Platform/PlatformTypes.h"
#include "Utils/ByteArray.h"

namespace QtSharedMemTransp
{
    class Buff
    {
    public:
        enum Role
        {
            Writer,  // owns the write position
            Reader,  // owns the read position
        };

        // 'ring' points at the ring's write-position word (4-aligned), 'size' is the data size
        // (at least 2). Nothing is read yet.
        Buff(void* ring, std::uint32_t size, Role role);
        Buff(const Buff&) = delete;
        Buff& operator=(const Buff&) = delete;

        // Takes the own position as the segment holds it (0 in a new segment); false when it lies
        // outside the ring.
        bool LoadOwn();
        // Loads the peer's position; false when it lies outside the ring (the last good one stays).
        bool LoadPeer();

        std::uint32_t Size() const { return m_size; }
        // From the own position and the peer's as last loaded.
        std::uint32_t BytesForRead() const { return Ready(WritePos(), ReadPos(), m_size); }
        std::uint32_t BytesForWrite() const { return m_size - 1 - BytesForRead(); }

        // Writer: copies 'size' bytes in, wrapping at the end of the data, then publishes the
        // write position. More than BytesForWrite() is fatal.
        void Write(const Platform::byte* data, std::uint32_t size);
        // Reader: all BytesForRead() bytes in order into 'out', then publishes the read position;
        // returns their count. 'out' is reused when it is the sole owner of a record large
        // enough, else it gets a new one of exactly that size; with no bytes it stays as it is.
        std::uint32_t Read(Utils::ByteArray& out);
        // The same into a new array (a null one when there are no bytes).
        Utils::ByteArray Read();

        // The ring arithmetic, for positions below 'size'.
        static std::uint32_t Ready(std::uint32_t w, std::uint32_t r, std::uint32_t size)
        {
            return w >= r ? w - r : w + (size - r);
        }
        static std::uint32_t Advance(std::uint32_t pos, std::uint32_t n, std::uint32_t size)
        {
            return n >= size - pos ? n - (size - pos) : pos + n;
        }

    private:
        std::uint32_t WritePos() const { return m_role == Writer ? m_own : m_peer; }
        std::uint32_t ReadPos() const { return m_role == Reader ? m_own : m_peer; }
        std::size_t OwnOffset() const { return m_role == Writer ? 0 : 4; }
        std::size_t PeerOffset() const { return m_role == Writer ? 4 : 0; }
        Platform::byte* Data() const { return m_ring + 8; }
        bool LoadPosition(std::size_t offset, std::uint32_t& into) const;  // false: outside the ring
        void PublishOwn(std::uint32_t pos);

        Platform::byte* const m_ring;
        const std::uint32_t m_size;
        const Role m_role;
        std::uint32_t m_own = 0;
        std::uint32_t m_peer = 0;
    };
}
