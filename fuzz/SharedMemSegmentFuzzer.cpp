// The shared segment as a hostile peer may leave it: the input is a segment image (header, ring
// positions, data) that the client's checks see first, then a script of peer writes to the ring
// positions between reads and writes of both sides' ring views. Nothing may read or write outside
// the segment, and no view may count more bytes than its ring holds. A second part checks that
// every pair of sizes the server accepts makes a segment its client accepts.
//
// Input: u16 segment size, that many bytes of segment image, then steps of 5 bytes
// (an operation byte and a 32-bit value).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "QtSharedMemTransp/SharedMemRing.h"
#include "QtSharedMemTransp/SharedMemSegment.h"

using namespace QtSharedMemTransp;

namespace
{
    std::uint32_t U32(const std::uint8_t* p)
    {
        std::uint32_t v;
        std::memcpy(&v, p, sizeof(v));
        return v;
    }

    void Check(bool ok)
    {
        if (!ok)
            std::abort();
    }

    // Exactly 'size' bytes, aligned as a mapping is: a step past the end is caught.
    using Memory = std::unique_ptr<void, decltype(&std::free)>;
    Memory Allocate(std::size_t size) { return Memory(std::malloc(size == 0 ? 1 : size), &std::free); }

    void ServerSizesMakeAClientSegment(std::uint32_t a, std::uint32_t b)
    {
        std::uint32_t s1 = 0;
        std::uint32_t s2 = 0;
        const int srvToCli = static_cast<int>(a % 70000) - 10;
        const int cliToSrv = static_cast<int>(b % 70000) - 10;
        if (!Segment::ServerRingSizes(srvToCli, cliToSrv, s1, s2))
        {
            Check(srvToCli < 2 || cliToSrv < 2);
            return;
        }
        const Memory mem = Allocate(Segment::SegmentSize(s1, s2));
        Segment::InitServerSegment(mem.get(), s1, s2);
        Segment::ClientView view;
        Check(Segment::CheckClientSegment(mem.get(), Segment::SegmentSize(s1, s2), view).empty());
        Check(view.s1 == s1 && view.s2 == s2 && s1 % 4 == 0 && s1 >= static_cast<std::uint32_t>(srvToCli));
    }

    // Both sides' views of both rings over one segment the client has accepted.
    struct Views
    {
        std::unique_ptr<Buff> buffs[4];  // server send, client receive (ring 1); client send, server receive (ring 2)
        std::size_t positionWords[4];    // the four position words, as offsets
    };

    void RunScript(void* mem, const Segment::ClientView& view, const std::uint8_t* script, std::size_t size)
    {
        char* base = static_cast<char*>(mem);
        const std::size_t ring2 = Segment::Ring2Offset(view.s1);
        Views v{{std::make_unique<Buff>(base + Segment::c_ring1Offset, view.s1, Buff::Writer),
                 std::make_unique<Buff>(base + Segment::c_ring1Offset, view.s1, Buff::Reader),
                 std::make_unique<Buff>(base + ring2, view.s2, Buff::Writer),
                 std::make_unique<Buff>(base + ring2, view.s2, Buff::Reader)},
                {Segment::c_ring1Offset, Segment::c_ring1Offset + 4, ring2, ring2 + 4}};
        bool usable[4];
        for (int i = 0; i < 4; ++i)
            usable[i] = v.buffs[i]->LoadOwn();

        std::vector<std::uint8_t> source(1 << 16, 0x5A);
        for (std::size_t off = 0; off + 5 <= size; off += 5)
        {
            const std::uint8_t op = script[off];
            const std::uint32_t value = U32(script + off + 1);
            const int which = op % 4;
            if (op / 4 % 2 == 0)  // the peer writes a position word
            {
                Segment::Store(mem, v.positionWords[which], value);
                continue;
            }
            Buff& b = *v.buffs[which];
            if (!usable[which] || !b.LoadPeer())
                continue;
            Check(b.BytesForRead() < b.Size());
            if (which % 2 == 1)
            {
                Check(b.Read().Size() < b.Size());
                continue;
            }
            const std::uint32_t n = value % (b.BytesForWrite() + 1);
            if (n <= source.size())
                b.Write(source.data(), n);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 10)
        return 0;
    ServerSizesMakeAClientSegment(U32(data), U32(data + 4));

    const std::size_t segmentSize = (static_cast<std::size_t>(data[8]) | static_cast<std::size_t>(data[9]) << 8);
    data += 10;
    size -= 10;
    if (segmentSize > size)
        return 0;
    const Memory segment = Allocate(segmentSize);
    std::memcpy(segment.get(), data, segmentSize);
    Segment::ClientView view;
    if (!Segment::CheckClientSegment(segment.get(), segmentSize, view).empty())
        return 0;
    RunScript(segment.get(), view, data + segmentSize, size - segmentSize);
    return 0;
}
