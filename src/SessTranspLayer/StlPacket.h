#pragma once
// One session transport packet: the 32-byte big-endian header fields and the data.
//
// Wire form (no padding): magic 45 00 6F A9 | source id (8) | session id (4) | packet number (2) |
// command (2) | data size n (4) | CRC-32 of the data, 0 when n is 0 (4) | CRC-32 of header bytes
// 0..27 (4) | n data bytes. Every CRC is the standard CRC-32 (zlib's).
//
// A packet built for sending shares the caller's data buffer and has m_headerCrc 0 (the header CRC
// is computed while serialising). A packet cut out by the parser holds the header fields as
// received, the command included even when it has no StlCmd name, and its data: a read-only view
// of the received chunk when the data fills most of it, else a copy of its own. A value type; no
// thread affinity.

#include <cstddef>
#include <cstdint>
#include <string>

#include "SessTranspLayer/StlCmd.h"
#include "Utils/ByteArray.h"

namespace SessTranspLayer
{
    class StlPacket
    {
    public:
        static constexpr std::uint32_t c_magic = 0x45006FA9u;
        static constexpr std::size_t c_headerSize = 32;
        static constexpr std::size_t c_headerCrcSpan = 28;  // header bytes the header CRC covers

        // Sets the magic, the data size and the data CRC; the data may not exceed 0xFFFFFFFF
        // bytes (fatal "data.Size() <= 0xFFFFFFFFu").
        StlPacket(unsigned long long srcId, unsigned int sessionId, unsigned short num, StlCmd::EnumType cmd,
                  const Utils::ByteArray& data);

        // Every field given as it stands (the parser's packets).
        StlPacket(std::uint64_t srcId, std::uint32_t sessionId, std::uint16_t num, std::uint16_t cmd,
                  std::uint32_t dataSize, std::uint32_t dataCrc, std::uint32_t headerCrc, Utils::ByteArray data);

        // "Cmd:<name>, SessionId:<id>, num:<n>, sz:<size>".
        std::string ToLogString() const;
        static std::string ToLogString(std::uint16_t cmd, std::uint32_t sessionId, std::uint16_t num, std::size_t size);

        // Standard CRC-32 of any number of bytes, also beyond the range of an int (0 for none).
        static std::uint32_t Crc32(const void* data, std::size_t size);

        std::uint32_t m_magic = c_magic;
        std::uint64_t m_srcId = 0;
        std::uint32_t m_sessionId = 0;
        std::uint16_t m_num = 0;
        std::uint16_t m_cmd = 0;  // a StlCmd value, or any 16-bit value as received
        std::uint32_t m_dataSize = 0;
        std::uint32_t m_dataCrc = 0;
        std::uint32_t m_headerCrc = 0;
        Utils::ByteArray m_data;
    };
}
