#pragma once
// Joins the chunks in which the host delivers received data into packets.
//
// Each chunk carries its bytes, the total length of its packet and the flags first (1) and
// last (2); a chunk with both is a whole packet. A packet of at most 1600 bytes is joined and
// handed on whole with its last chunk. A packet announced longer than that (real clients do so
// when the server streams the channel) is handed on chunk by chunk, in order, as the chunks
// arrive; so never more than 1600 bytes are stored, and nothing is lost.
// A chunk outside the channel contract (null data, zero lengths, a chunk above 1600 bytes, chunks
// exceeding the total their first chunk announced, a chunk without a first) is dropped together
// with the unfinished packet; Add says why. A first chunk replaces an unfinished packet silently.
//
// A packet that comes whole in one chunk is handed on in a buffer the joiner reuses once every
// receiver has let go of it (at most c_reusedPackets buffers of 1600 bytes are kept), so the
// receiving thread only drops its reference.
//
// Not thread-safe: the owner serialises the calls. Handed-on arrays are never changed later; they
// may be held and dropped on any thread.

#include <cstdint>
#include <functional>
#include <string>

#include "Utils/ByteArray.h"
#include "Utils/ByteArrayPool.h"

namespace VMware::Client
{
    class ChunkJoiner
    {
    public:
        ChunkJoiner();

        using DeliverFn = std::function<void (const Utils::ByteArray&)>;

        static constexpr std::size_t c_reusedPackets = 256;

        // Takes one chunk and hands on what is complete. Returns an empty text, or the reason
        // why the chunk (and the unfinished packet) was dropped.
        std::string Add(const void* data, std::uint32_t length, std::uint32_t totalLength, std::uint32_t flags,
                        const DeliverFn& deliver);

        bool InPacket() const { return m_total != 0; }
        std::size_t Stored() const { return m_buffer.Size(); }

    private:
        std::string Check(const void* data, std::uint32_t length, std::uint32_t totalLength, bool first) const;
        void Reset();

        Utils::ByteArrayPool m_whole;  // the packets that come in one chunk
        Utils::ByteArray m_buffer;     // the packet being joined (announced at most 1600 bytes)
        std::uint64_t m_total = 0;  // announced by the first chunk; 0 while no packet is open
        std::uint64_t m_received = 0;
    };
}
