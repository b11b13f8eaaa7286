/*
 * Builds packet values, renders them for the log and computes the checksum. A packet to send
 * derives its size and data CRC from its payload, while a parsed one takes over the received
 * fields without recomputing them.
 */
#include "SessTranspLayer/StlPacket.h"

#include <climits>
#include <utility>

#include <fmt/format.h>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/RawCRC32.h"

namespace SessTranspLayer
{
    std::string StlCmdName(unsigned int cmd)
    {
        StlCmd value;
        // The range test must precede the cast: 0x80000000 would not fit an int. Received commands
        // may have no name, so those fall through to the numeric text.
        if (cmd <= static_cast<unsigned int>(INT_MAX) && value.FromInt(static_cast<int>(cmd), false))
            return value.ToString();
        return fmt::format("{}(Can`t resolve)", cmd);
    }

    StlPacket::StlPacket(unsigned long long srcId, unsigned int sessionId, unsigned short num, StlCmd::EnumType cmd,
                         const Utils::ByteArray& data)
        : m_srcId(srcId), m_sessionId(sessionId), m_num(num), m_cmd(static_cast<std::uint16_t>(cmd)), m_data(data)
    {
        // Checked before the narrowing below, which would turn 0x100000000 bytes into size 0.
        ESS_ASSERT(data.Size() <= 0xFFFFFFFFu);
        m_dataSize = static_cast<std::uint32_t>(data.Size());
        m_dataCrc = m_dataSize > 0 ? Crc32(data.GetData(), data.Size()) : 0;
    }

    StlPacket::StlPacket(std::uint64_t srcId, std::uint32_t sessionId, std::uint16_t num, std::uint16_t cmd,
                         std::uint32_t dataSize, std::uint32_t dataCrc, std::uint32_t headerCrc,
                         Utils::ByteArray data)
        : m_srcId(srcId), m_sessionId(sessionId), m_num(num), m_cmd(cmd), m_dataSize(dataSize), m_dataCrc(dataCrc),
          m_headerCrc(headerCrc), m_data(std::move(data))
    {
    }

    std::string StlPacket::ToLogString() const
    {
        return ToLogString(m_cmd, m_sessionId, m_num, m_dataSize);
    }

    std::string StlPacket::ToLogString(std::uint16_t cmd, std::uint32_t sessionId, std::uint16_t num, std::size_t size)
    {
        return fmt::format("Cmd:{}, SessionId:{}, num:{}, sz:{}", StlCmdName(cmd), sessionId, num, size);
    }

    std::uint32_t StlPacket::Crc32(const void* data, std::size_t size)
    {
        // The CRC routine takes an int length: long ranges go through in pieces.
        const auto* p = static_cast<const unsigned char*>(data);
        // The running value carries over from piece to piece and is inverted only once, after the
        // last; inverting between pieces would change the result. With no bytes the loop is
        // skipped and ~0xFFFFFFFF gives 0.
        unsigned int crc = 0xFFFFFFFFu;
        while (size > 0)
        {
            const std::size_t piece = size < static_cast<std::size_t>(INT_MAX) ? size : static_cast<std::size_t>(INT_MAX);
            crc = Utils::UpdateCRC32(p, static_cast<int>(piece), crc, false);
            p += piece;
            size -= piece;
        }
        return ~crc;
    }
}
