#pragma once
// The layout of the shared segment and access to its header words.
//
//   0  magic 0x5600A307          (server)      20  attached 0/1/2        (both)
//   4  S1, ring 1 data size      (server)      24  ring 1: write position, read position, S1 bytes
//   8  S2, ring 2 data size      (server)      32 + S1  ring 2: write position, read position, S2 bytes
//  12  server tick               (server)
//  16  client tick               (client)      total S1 + S2 + 40 bytes
//
// Ring 1 carries server to client, ring 2 client to server. Words are 32-bit, native byte order,
// 4-aligned (the server keeps S1 a multiple of 4). Every word has one writer, which publishes with
// a release store after the bytes it covers; readers load with acquire. The segment is outside
// input for the side that did not write a word: the client checks the header before it trusts it
// (CheckClientSegment) and every position a peer writes is checked against its ring (SharedMemRing).
// No state; safe on any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace QtSharedMemTransp
{
    namespace Segment
    {
        constexpr std::uint32_t c_magic = 0x5600A307;

        // Offsets of the header words.
        enum Word : std::size_t
        {
            WordMagic = 0,
            WordSrvToCliSize = 4,
            WordCliToSrvSize = 8,
            WordServerTick = 12,
            WordClientTick = 16,
            WordAttached = 20,
        };

        // Values of the attached word.
        enum Attached : std::uint32_t
        {
            AttachedNone = 0,    // made by the server, no client yet
            AttachedClient = 1,  // a client is attached
            AttachedGone = 2,    // a side has disconnected
        };

        constexpr std::size_t c_ring1Offset = 24;  // ring 1's write-position word
        constexpr std::size_t c_overhead = 40;     // header and the two pairs of positions
        constexpr std::uint32_t c_minRingSize = 2;  // a ring of S bytes holds S - 1

        inline std::uint64_t SegmentSize(std::uint64_t s1, std::uint64_t s2) { return s1 + s2 + c_overhead; }
        inline std::size_t Ring2Offset(std::uint32_t s1) { return c_ring1Offset + 8 + s1; }

        std::uint32_t Load(const void* segment, std::size_t offset);           // acquire
        void Store(void* segment, std::size_t offset, std::uint32_t value);    // release

        // The server's ring sizes from its profile: false for a size below c_minRingSize or a
        // segment that would not fit an int (what the segment API takes); S1 rounded up to a
        // multiple of 4 so the ring 2 words stay aligned.
        bool ServerRingSizes(int srvToCli, int cliToSrv, std::uint32_t& s1, std::uint32_t& s2);

        // Zeroes a new segment and writes its header; the magic last, so a client that sees it
        // sees the sizes too.
        void InitServerSegment(void* segment, std::uint32_t s1, std::uint32_t s2);

        // What a client needs of the header, read once.
        struct ClientView
        {
            std::uint32_t s1 = 0;
            std::uint32_t s2 = 0;
        };

        // Checks a segment of 'size' bytes before a client uses it: at least the fixed part, the
        // magic, both ring sizes at least c_minRingSize, S1 aligned, and S1 + S2 + 40 within the
        // segment (64-bit sum). Empty text when it is fit, else the reason ("wrong magic", ...).
        std::wstring CheckClientSegment(const void* segment, std::size_t size, ClientView& view);

        // Marks the segment as having a client: false when one is attached already.
        bool AttachClient(void* segment);
    }
}
