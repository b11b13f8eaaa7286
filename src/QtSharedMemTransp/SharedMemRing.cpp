/*
 * Moves bytes through one ring, as its writer or its reader. LoadOwn and LoadPeer bring in
 * positions checked against the ring's size; Write and Read work from those held values and do not
 * load the peer's again. A stale peer position makes the ring look fuller to the writer or emptier
 * to the reader, so it costs a delay, not data. Both finish in PublishOwn, which hands the bytes,
 * or the room, to the other side.
 */
#include "QtSharedMemTransp/SharedMemRing.h"

#include <algorithm>
#include <cstring>

#include "ESS/ErrorsSubsystem.h"
#include "QtSharedMemTransp/SharedMemSegment.h"

namespace QtSharedMemTransp
{
    namespace
    {
        // memcpy in slices of 2 KB: from 4 KB on glibc copies with "rep movsb", which runs at
        // about half the speed of its vector loop on AMD cores (see the ring benchmark). The slice's
        // bound is hidden from the compiler, which would otherwise copy it inline with "rep movsq".
        void Copy(Platform::byte* dst, const Platform::byte* src, std::size_t size)
        {
            constexpr std::size_t c_slice = 2048;
            while (size > 0)
            {
                std::size_t n = size < c_slice ? size : c_slice;
                asm("" : "+r"(n));
                std::memcpy(dst, src, n);
                dst += n;
                src += n;
                size -= n;
            }
        }
    }

    Buff::Buff(void* ring, std::uint32_t size, Role role)
        : m_ring(static_cast<Platform::byte*>(ring)), m_size(size), m_role(role)
    {
        ESS_ASSERT(size >= Segment::c_minRingSize);
    }

    bool Buff::LoadOwn() { return LoadPosition(OwnOffset(), m_own); }

    bool Buff::LoadPeer() { return LoadPosition(PeerOffset(), m_peer); }

    bool Buff::LoadPosition(std::size_t offset, std::uint32_t& into) const
    {
        // Loaded once into a local, so the value checked is the value kept even if the other side
        // changes the word meanwhile.
        const std::uint32_t pos = Segment::Load(m_ring, offset);
        if (pos >= m_size)
            return false;
        into = pos;
        return true;
    }

    void Buff::Write(const Platform::byte* data, std::uint32_t size)
    {
        ESS_ASSERT(m_role == Writer);
        ESS_ASSERT(BytesForWrite() >= size);
        // With 16 bytes of data, own position 12 and 10 bytes to write, 4 go to the end and 6 to
        // the start, and Advance gives 6.
        const std::uint32_t first = std::min(size, m_size - m_own);
        Copy(Data() + m_own, data, first);
        if (first < size)
        {
            const std::uint32_t currOffs = m_own + first - m_size;
            ESS_ASSERT(currOffs == 0);
            Copy(Data(), data + first, size - first);
        }
        PublishOwn(Advance(m_own, size, m_size));
    }

    std::uint32_t Buff::Read(Utils::ByteArray& out)
    {
        ESS_ASSERT(m_role == Reader);
        const std::uint32_t size = BytesForRead();
        if (size == 0)
            return 0;
        if (!out.IsReusableFor(size))
            out = Utils::ByteArray(size);
        out.Resize(size);
        Platform::byte* dst = out.GetDataForWrite();
        const std::uint32_t first = std::min(size, m_size - m_own);
        Copy(dst, Data() + m_own, first);
        // Copies nothing when the bytes did not wrap, as Copy's loop ends at once for size 0.
        Copy(dst + first, Data(), size - first);
        // From here the writer may overwrite these bytes, so they have to be copied out first.
        PublishOwn(Advance(m_own, size, m_size));
        return size;
    }

    Utils::ByteArray Buff::Read()
    {
        Utils::ByteArray out;
        Read(out);
        return out;
    }

    void Buff::PublishOwn(std::uint32_t pos)
    {
        m_own = pos;
        Segment::Store(m_ring, OwnOffset(), pos);
    }
}
