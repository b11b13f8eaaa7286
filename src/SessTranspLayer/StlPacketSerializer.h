#pragma once
// Writes session transport packets as bytes and cuts them out of a stream of received chunks.
//
// The parser keeps the received bytes no packet has consumed yet behind a read cursor. It finds
// the next magic, checks the header CRC, waits until the announced data has arrived, checks the
// data CRC and returns the packet. A candidate that fails a CRC, or announces more data than the
// parser's limit (damage: the parser never waits for more), costs one dropped byte and a new
// search; bytes with no magic are dropped except the last three (a magic may continue in the next
// chunk). Dropped bytes are never an error here: each call reports how many it skipped.
//
// Work is linear in the bytes received. Every byte is searched, checked and copied a bounded
// number of times, and the data checks spend a budget that each received byte refills by
// c_checkBytesPerByte (up to a cap): a genuine packet always pays for its own check, while crafted
// headers whose data checks would overlap again and again (one every 32 bytes) run the budget dry
// and are then dropped as damage unchecked.
//
// Data joined from several chunks is copied into buffers the parser reuses once its receivers
// have let go of them (at most 16, of up to 32 KB each).
//
// One parser belongs to one session engine and its thread; no locks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "SessTranspLayer/StlPacket.h"
#include "Utils/ByteArray.h"
#include "Utils/ByteArrayPool.h"

namespace SessTranspLayer
{
    // The result of one parsing step: the packet cut out (or none) and the bytes dropped meanwhile.
    struct ParseResult
    {
        std::optional<StlPacket> m_packet;
        std::size_t m_dropped = 0;
    };

    struct RecvParser
    {
        // The four magic bytes 45 00 6F A9, built once.
        static const Utils::ByteArray& MagicStr();
    };

    class StlPacketSerializer
    {
    public:
        static constexpr std::size_t c_defaultMaxDataSize = std::size_t(1) << 20;
        static constexpr std::size_t c_checkBytesPerByte = 8;

        // maxDataSize: the largest data a packet may announce.
        explicit StlPacketSerializer(std::size_t maxDataSize = c_defaultMaxDataSize);

        // Header and data as one array of 32 + n bytes; the packet's m_headerCrc is not read.
        // Fatal "p.m_data.Size() == p.m_dataSize" when the size field disagrees with the data.
        static Utils::ByteArray Serialize(const StlPacket& p);
        // Writes into 'out' the wire form of a packet made of these fields and data, its data CRC
        // computed here: the bytes of Serialize(StlPacket(srcId, sessionId, num, cmd, data)),
        // without the packet. 'out' holds exactly 32 + data.Size() bytes and shares its record with
        // no other array (fatal "out.Size() == c_headerSize + data.Size() && !out.IsShared()");
        // fatal "data.Size() <= 0xFFFFFFFFu".
        static void Serialize(Utils::ByteArray& out, std::uint64_t srcId, std::uint32_t sessionId, std::uint16_t num,
                              std::uint16_t cmd, const Utils::ByteArray& data);

        // Appends the chunk (never empty: fatal "!data.IsEmpty()") and cuts out the first complete
        // packet. Packets still complete in the buffer are taken with ParseNext.
        ParseResult ProcessData(const Utils::ByteArray& data);

        // Cuts out the next packet from what is buffered, appending nothing.
        ParseResult ParseNext();

        // Forgets every buffered byte.
        void Reset();

        // Bytes waiting behind the cursor: a partial packet or up to three bytes of a possible magic.
        std::size_t Pending() const { return m_buffer.size() - m_pos; }

    private:
        // Header and data at 'header', which has room for both.
        static void Write(std::uint8_t* header, std::uint32_t magic, std::uint64_t srcId, std::uint32_t sessionId,
                          std::uint16_t num, std::uint16_t cmd, std::uint32_t dataCrc, const Utils::ByteArray& data);
        // Cuts at most one packet out of [b, b + avail); returns the bytes it consumed or dropped.
        // chunk: the received array the bytes lie in, or null when they lie in the buffer.
        std::size_t CutOne(const std::uint8_t* b, std::size_t avail, ParseResult& result,
                           const Utils::ByteArray* chunk = nullptr);
        // A packet's data: a view of the chunk it lies in, or a copy.
        Utils::ByteArray Payload(const std::uint8_t* data, std::uint32_t size, const Utils::ByteArray* chunk);
        // Whether a data check of 'size' bytes fits the budget (and takes it from the budget).
        bool SpendCheck(std::size_t size);
        void Compact();

        const std::size_t m_maxDataSize;
        const std::size_t m_checkBudgetCap;
        std::size_t m_checkBudget = 0;
        std::vector<std::uint8_t> m_buffer;
        std::size_t m_pos = 0;  // read cursor: bytes before it are consumed
        Utils::ByteArrayPool m_joined;  // the data of packets joined from several chunks
    };
}
