#include "SessTranspLayer/StlPacketSerializer.h"

#include <algorithm>
#include <cstring>

#include <boost/endian/conversion.hpp>

#include "ESS/ErrorsSubsystem.h"

namespace SessTranspLayer
{
    namespace
    {
        const std::uint8_t c_magicBytes[4] = {0x45, 0x00, 0x6F, 0xA9};

        // Offsets of the header fields.
        const std::size_t c_offSrcId = 4;
        const std::size_t c_offSessionId = 12;
        const std::size_t c_offNum = 16;
        const std::size_t c_offCmd = 18;
        const std::size_t c_offDataSize = 20;
        const std::size_t c_offDataCrc = 24;
        const std::size_t c_offHeaderCrc = 28;

        // A buffer emptied while holding more than this gives its memory back.
        const std::size_t c_keepCapacity = 64 * 1024;

        // Reused buffers for joined data (enough for the payloads a receiver holds while it writes
        // them on in one go), and their largest capacity: at most 512 KB kept.
        const std::size_t c_joinedBuffers = 16;
        const std::size_t c_joinedCapacity = 32 * 1024;

        using boost::endian::load_big_u16;
        using boost::endian::load_big_u32;
        using boost::endian::load_big_u64;
        using boost::endian::store_big_u16;
        using boost::endian::store_big_u32;
        using boost::endian::store_big_u64;

        // Offset of the first magic in [p, p + size), or size when there is none.
        std::size_t FindMagic(const std::uint8_t* p, std::size_t size)
        {
            std::size_t pos = 0;
            while (size - pos >= sizeof(c_magicBytes))
            {
                const void* hit = std::memchr(p + pos, c_magicBytes[0], size - pos - (sizeof(c_magicBytes) - 1));
                if (hit == nullptr)
                    return size;
                pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
                if (std::memcmp(p + pos, c_magicBytes, sizeof(c_magicBytes)) == 0)
                    return pos;
                ++pos;
            }
            return size;
        }
    }

    const Utils::ByteArray& RecvParser::MagicStr()
    {
        static const Utils::ByteArray magic(c_magicBytes, sizeof(c_magicBytes));
        return magic;
    }

    StlPacketSerializer::StlPacketSerializer(std::size_t maxDataSize)
        : m_maxDataSize(maxDataSize), m_checkBudgetCap(c_checkBytesPerByte * (maxDataSize + StlPacket::c_headerSize)),
          m_joined(c_joinedBuffers, std::min(maxDataSize, c_joinedCapacity))
    {
    }

    Utils::ByteArray StlPacketSerializer::Serialize(const StlPacket& p)
    {
        if (p.m_data.Size() != p.m_dataSize)
            ESS_HALT("p.m_data.Size() == p.m_dataSize");
        Utils::ByteArray out(StlPacket::c_headerSize + p.m_dataSize);
        out.Resize(StlPacket::c_headerSize + p.m_dataSize);
        Write(out.GetDataForWrite(), p.m_magic, p.m_srcId, p.m_sessionId, p.m_num, p.m_cmd, p.m_dataCrc, p.m_data);
        return out;
    }

    void StlPacketSerializer::Serialize(Utils::ByteArray& out, std::uint64_t srcId, std::uint32_t sessionId,
                                        std::uint16_t num, std::uint16_t cmd, const Utils::ByteArray& data)
    {
        if (data.Size() > 0xFFFFFFFFu)
            ESS_HALT("data.Size() <= 0xFFFFFFFFu");
        if (out.Size() != StlPacket::c_headerSize + data.Size() || out.IsShared())
            ESS_HALT("out.Size() == c_headerSize + data.Size() && !out.IsShared()");
        const std::uint32_t dataCrc = data.Size() > 0 ? StlPacket::Crc32(data.GetData(), data.Size()) : 0;
        Write(out.GetDataForWrite(), StlPacket::c_magic, srcId, sessionId, num, cmd, dataCrc, data);
    }

    void StlPacketSerializer::Write(std::uint8_t* header, std::uint32_t magic, std::uint64_t srcId,
                                    std::uint32_t sessionId, std::uint16_t num, std::uint16_t cmd, std::uint32_t dataCrc,
                                    const Utils::ByteArray& data)
    {
        const std::size_t dataSize = data.Size();
        store_big_u32(header, magic);
        store_big_u64(header + c_offSrcId, srcId);
        store_big_u32(header + c_offSessionId, sessionId);
        store_big_u16(header + c_offNum, num);
        store_big_u16(header + c_offCmd, cmd);
        store_big_u32(header + c_offDataSize, static_cast<std::uint32_t>(dataSize));
        store_big_u32(header + c_offDataCrc, dataCrc);
        store_big_u32(header + c_offHeaderCrc, StlPacket::Crc32(header, StlPacket::c_headerCrcSpan));
        if (dataSize > 0)
            std::memcpy(header + StlPacket::c_headerSize, data.GetData(), dataSize);
    }

    ParseResult StlPacketSerializer::ProcessData(const Utils::ByteArray& data)
    {
        if (data.Size() == 0)
            ESS_HALT("!data.IsEmpty()");
        const std::size_t refill = std::min(data.Size(), m_checkBudgetCap) * c_checkBytesPerByte;
        m_checkBudget = std::min(m_checkBudgetCap, m_checkBudget + refill);
        ParseResult result;
        if (Pending() == 0)
        {
            // Nothing buffered: parse the chunk where it lies and keep only what it leaves over.
            const std::size_t used = CutOne(data.GetData(), data.Size(), result, &data);
            Reset();
            m_buffer.assign(data.GetData() + used, data.GetData() + data.Size());
            return result;
        }
        Compact();
        m_buffer.insert(m_buffer.end(), data.GetData(), data.GetData() + data.Size());
        return ParseNext();
    }

    ParseResult StlPacketSerializer::ParseNext()
    {
        ParseResult result;
        m_pos += CutOne(m_buffer.data() + m_pos, Pending(), result);
        if (Pending() == 0)
            Reset();
        return result;
    }

    std::size_t StlPacketSerializer::CutOne(const std::uint8_t* b, std::size_t avail, ParseResult& result,
                                            const Utils::ByteArray* chunk)
    {
        std::size_t used = 0;
        auto drop = [&](std::size_t count) {
            used += count;
            result.m_dropped += count;
        };
        for (;;)
        {
            const std::uint8_t* p = b + used;
            const std::size_t left = avail - used;
            if (left < sizeof(c_magicBytes))
                return used;
            const std::size_t at = FindMagic(p, left);
            if (at == left)
            {
                drop(left - (sizeof(c_magicBytes) - 1));
                continue;
            }
            if (at > 0)
            {
                drop(at);
                continue;
            }
            if (left < StlPacket::c_headerSize)
                return used;
            const std::uint32_t headerCrc = load_big_u32(p + c_offHeaderCrc);
            if (StlPacket::Crc32(p, StlPacket::c_headerCrcSpan) != headerCrc)
            {
                drop(1);
                continue;
            }
            const std::uint32_t dataSize = load_big_u32(p + c_offDataSize);
            if (dataSize > m_maxDataSize)
            {
                drop(1);
                continue;
            }
            if (left - StlPacket::c_headerSize < dataSize)  // left >= 32: no wrap, no overflow
                return used;
            const std::uint8_t* data = p + StlPacket::c_headerSize;
            const std::uint32_t dataCrc = load_big_u32(p + c_offDataCrc);
            if (dataSize > 0 && (!SpendCheck(dataSize) || StlPacket::Crc32(data, dataSize) != dataCrc))
            {
                drop(1);
                continue;
            }
            result.m_packet.emplace(
                load_big_u64(p + c_offSrcId), load_big_u32(p + c_offSessionId), load_big_u16(p + c_offNum),
                load_big_u16(p + c_offCmd), dataSize, dataCrc, headerCrc, Payload(data, dataSize, chunk));
            return used + StlPacket::c_headerSize + dataSize;
        }
    }

    Utils::ByteArray StlPacketSerializer::Payload(const std::uint8_t* data, std::uint32_t size, const Utils::ByteArray* chunk)
    {
        if (size == 0)
            return Utils::ByteArray();
        // Data that fills most of a received chunk's buffer is handed on as a view of that chunk:
        // the chunk lives no longer than its data does, and nothing is copied. Smaller data, and
        // data of a chunk that is itself a view of a larger buffer, is copied, so that it never
        // holds a large buffer alive. Data joined in the parser's buffer is copied into a reused
        // one.
        if (chunk == nullptr)
            return m_joined.Copy(data, size);
        if (!chunk->IsView() && 2 * std::size_t(size) >= chunk->Capacity())
            return chunk->Slice(static_cast<std::size_t>(data - chunk->GetData()), size);
        return Utils::ByteArray(data, size);
    }

    bool StlPacketSerializer::SpendCheck(std::size_t size)
    {
        if (size > m_checkBudget)
            return false;
        m_checkBudget -= size;
        return true;
    }

    void StlPacketSerializer::Reset()
    {
        m_pos = 0;
        if (m_buffer.capacity() > c_keepCapacity)
            std::vector<std::uint8_t>().swap(m_buffer);
        else
            m_buffer.clear();
    }

    void StlPacketSerializer::Compact()
    {
        // Moving the unread rest to the front costs no more than the bytes consumed since the
        // last move, so every byte is moved a bounded number of times.
        if (m_pos == 0 || m_pos < Pending())
            return;
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_pos));
        m_pos = 0;
    }
}
