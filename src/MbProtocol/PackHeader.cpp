/*
 * Converts the packet header fields to and from their wire bytes and computes the check sum over
 * the first 17. PutCovered() lays out those bytes for both the sum and the header being sent, so
 * the two agree. ReadHeader() mirrors the layout and hands back the received sum for its caller to
 * compare.
 */
#include "MbProtocol/PackHeader.h"

#include "Utils/RawCRC32.h"

namespace MbProtocol
{
    namespace
    {
        // One byte of isRequest plus four 32-bit integers: 1 + 4 * 4 = 17.
        constexpr std::size_t c_crcCoveredSize = 17;

        void PutBigEndian(Platform::byte* p, std::uint32_t value)
        {
            p[0] = static_cast<Platform::byte>(value >> 24);
            p[1] = static_cast<Platform::byte>(value >> 16);
            p[2] = static_cast<Platform::byte>(value >> 8);
            p[3] = static_cast<Platform::byte>(value);
        }

        std::uint32_t GetBigEndian(const Platform::byte* p)
        {
            // Each byte is widened to unsigned before the shift; as a promoted int, 0x80 << 24
            // would not fit.
            return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
                std::uint32_t(p[3]);
        }

        // Bytes 0 to 16: the fields the check sum covers. Negative values travel as two's complement.
        void PutCovered(Platform::byte* p, const PackHeader& header)
        {
            p[0] = static_cast<Platform::byte>(header.isRequest);
            PutBigEndian(p + 1, static_cast<std::uint32_t>(header.cmd.Value()));
            PutBigEndian(p + 5, static_cast<std::uint32_t>(header.contextToDispatch));
            PutBigEndian(p + 9, static_cast<std::uint32_t>(header.contextToReply));
            PutBigEndian(p + 13, static_cast<std::uint32_t>(header.ver));
        }
    }

    std::uint32_t HeaderCrc(const PackHeader& header)
    {
        Platform::byte covered[c_crcCoveredSize];
        PutCovered(covered, header);
        return HeaderCrc(covered);
    }

    std::uint32_t HeaderCrc(const Platform::byte* bytes)
    {
        return Utils::UpdateCRC32(bytes, static_cast<int>(c_crcCoveredSize), 0xFFFFFFFFu, true);
    }

    std::uint32_t LastHeaderCrc::Crc(const PackHeader& header)
    {
        // All five fields behind the 17 bytes are compared. m_known keeps a first header of all
        // zeros from matching the default m_header and getting the initial 0 as its sum.
        const bool same = m_known && header.isRequest == m_header.isRequest &&
            header.cmd.Value() == m_header.cmd.Value() && header.contextToDispatch == m_header.contextToDispatch &&
            header.contextToReply == m_header.contextToReply && header.ver == m_header.ver;
        if (same)
            return m_crc;
        m_crc = HeaderCrc(header);
        m_header = header;
        m_known = true;
        return m_crc;
    }

    HeaderBytes MakeHeader(const PackHeader& header, unsigned int payloadSize)
    {
        HeaderBytes res;
        // A fresh cache knows no header, so the sum is computed anew.
        LastHeaderCrc crc;
        WriteHeader(res.data(), header, payloadSize, crc);
        return res;
    }

    void WriteHeader(Platform::byte* at, const PackHeader& header, unsigned int payloadSize, LastHeaderCrc& crc)
    {
        PutCovered(at, header);
        // The size follows the covered bytes and the sum ends the header at 21 + 4 = 25, so 'at'
        // needs 25 writable bytes.
        PutBigEndian(at + 17, payloadSize);
        PutBigEndian(at + 21, crc.Crc(header));
    }

    StreamPackHeader ReadHeader(const Platform::byte* bytes)
    {
        StreamPackHeader res;
        // The sign is kept: 0xFF becomes -1 and is written back as 0xFF, so a sum taken from the
        // fields equals one taken from the received bytes.
        res.isRequest = static_cast<std::int8_t>(bytes[0]);
        res.cmd = CommandId(static_cast<std::int32_t>(GetBigEndian(bytes + 1)));
        res.contextToDispatch = static_cast<std::int32_t>(GetBigEndian(bytes + 5));
        res.contextToReply = static_cast<std::int32_t>(GetBigEndian(bytes + 9));
        res.ver = static_cast<std::int32_t>(GetBigEndian(bytes + 13));
        res.payloadSize = GetBigEndian(bytes + 17);
        res.headerCrc = GetBigEndian(bytes + 21);
        return res;
    }
}
