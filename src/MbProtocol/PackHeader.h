#pragma once
// The 25-byte header in front of every media-bridge packet, all integers big-endian:
//
//   offset 0  isRequest          1 byte, signed; 1 request, 0 response (any non-zero reads as request)
//   offset 1  cmd                position of the message class in its direction's command list
//   offset 5  contextToDispatch  context that handles the packet at the receiver (0: default)
//   offset 9  contextToReply     sender's context a reply goes to
//   offset 13 ver                protocol version
//   offset 17 payloadSize        bytes of payload that follow the header
//   offset 21 headerCrc          CRC-32 of bytes 0 to 16
//
// The check sum covers the first 17 bytes only: neither the payload size nor the payload is
// protected. The header has no start marker, so a reader that lost its place cannot find the next
// one. Pure functions; any thread.

#include <array>
#include <cstddef>
#include <cstdint>

#include "Platform/PlatformTypes.h"

namespace MbProtocol
{
    using ContextId = std::int32_t;

    // A message class's position in a command list; negative is bad (no such class).
    class CommandId
    {
    public:
        CommandId(std::int32_t value = 0) : m_value(value) {}
        static CommandId Bad() { return CommandId(-1); }

        bool IsBad() const { return m_value < 0; }
        std::int32_t Value() const { return m_value; }

    private:
        std::int32_t m_value;
    };

    // The fields a sender chooses.
    struct PackHeader
    {
        std::int8_t isRequest = 0;
        CommandId cmd;
        ContextId contextToDispatch = 0;
        ContextId contextToReply = 0;
        std::int32_t ver = 0;
    };

    // The header as it travels.
    struct StreamPackHeader : PackHeader
    {
        std::uint32_t payloadSize = 0;
        std::uint32_t headerCrc = 0;
    };

    constexpr std::size_t HeaderSize() { return 25; }

    using HeaderBytes = std::array<Platform::byte, HeaderSize()>;

    // The standard CRC-32 of the first 17 header bytes (the five PackHeader fields).
    std::uint32_t HeaderCrc(const PackHeader& header);
    // The same over header bytes as they travel (the first 17 at 'bytes').
    std::uint32_t HeaderCrc(const Platform::byte* bytes);

    // HeaderCrc(header) that remembers the last header it computed: a stream of packets with the
    // same five fields (a media stream: one command between the same contexts) computes the check
    // sum once. The fields give the 17 bytes exactly, so a received header is looked up by its
    // fields too. One owner thread.
    class LastHeaderCrc
    {
    public:
        std::uint32_t Crc(const PackHeader& header);

    private:
        PackHeader m_header;
        std::uint32_t m_crc = 0;
        bool m_known = false;
    };

    // The header of a packet with 'payloadSize' bytes of payload, check sum included.
    HeaderBytes MakeHeader(const PackHeader& header, unsigned int payloadSize);
    // The same written to the HeaderSize() bytes at 'at', the check sum through 'crc'.
    void WriteHeader(Platform::byte* at, const PackHeader& header, unsigned int payloadSize, LastHeaderCrc& crc);

    // The seven fields of HeaderSize() bytes at 'bytes', as they are (nothing checked).
    StreamPackHeader ReadHeader(const Platform::byte* bytes);
}
