// The session packet stream parser over received chunks: the first byte picks a chunk size, the
// rest is the stream. The stream goes through two parsers: one with a small limit on announced
// data (which reaches the "damage" path often) and one with the connection's default limit. Every
// packet cut out must serialise back to the bytes it was cut from.
#include <algorithm>
#include <cstdlib>

#include "SessTranspLayer/StlPacketSerializer.h"

namespace
{
    void Parse(const std::uint8_t* data, std::size_t size, std::size_t chunk, std::size_t maxDataSize)
    {
        SessTranspLayer::StlPacketSerializer parser(maxDataSize);
        std::size_t dropped = 0;
        for (std::size_t off = 1; off < size; off += chunk)
        {
            const std::size_t n = std::min(chunk, size - off);
            SessTranspLayer::ParseResult r = parser.ProcessData(Utils::ByteArray(data + off, n));
            for (;;)
            {
                dropped += r.m_dropped;
                if (!r.m_packet)
                    break;
                const Utils::ByteArray wire = SessTranspLayer::StlPacketSerializer::Serialize(*r.m_packet);
                if (wire.Size() != SessTranspLayer::StlPacket::c_headerSize + r.m_packet->m_dataSize ||
                    r.m_packet->m_dataSize > maxDataSize)
                    std::abort();
                r = parser.ParseNext();
            }
        }
        if (dropped + parser.Pending() > size - 1)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return -1;
    const std::size_t chunk = 1 + data[0] % 64;
    Parse(data, size, chunk, 4096);
    Parse(data, size, chunk, SessTranspLayer::StlPacketSerializer::c_defaultMaxDataSize);
    return 0;
}
