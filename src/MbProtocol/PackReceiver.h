#pragma once
// Cuts the byte stream of a media-bridge transport back into packets.
//
// Put() queues a received chunk (shared, not copied); PeekPacket() returns the next complete,
// decoded packet or null when more bytes are needed, one packet a call: the owner calls it until
// it gets null. Header bytes are gathered across chunks; a payload that lies within one chunk is
// decoded in place (the packet shares the chunk), one cut across chunks is copied once, into an
// array of its final size; a chunk that ends inside a packet stays queued with a read offset, so
// many packets in one chunk cost time linear in the bytes.
//
// Refusals leave PeekPacket() as exceptions, the refused bytes already gone from the queue:
//  - HeaderCrcMismatch "CRC code mismatch: actual(<computed>) != expected(<received>)": the stream
//    cannot be trusted any more (no marker to find the next header); the owner ends it.
//  - BadIncomingPacket for a header or payload that does not fit the incoming command list (the
//    packet alone is dropped, the stream goes on), and for a payload size above
//    c_maxPayloadSize, refused before anything is allocated: the announced payload is then
//    skipped as it arrives, never stored.
// So the queue holds at most one packet being completed plus the rest of the current chunk.
// One owner thread; no locks.

#include <cstddef>
#include <cstdint>
#include <deque>

#include <boost/noncopyable.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "MbProtocol/PackHeader.h"
#include "MbProtocol/Packet.h"
#include "Utils/ByteArray.h"

namespace MbProtocol
{
    class CommandList;

    ESS_TYPEDEF(HeaderCrcMismatch);

    class PackReceiver : boost::noncopyable
    {
    public:
        static constexpr std::uint32_t c_maxPayloadSize = 64u * 1024 * 1024;

        // 'incoming' must outlive the receiver.
        PackReceiver(int version, const CommandList& incoming);

        void Put(const Utils::ByteArray& chunk);  // a null or empty chunk changes nothing
        boost::shared_ptr<Packet> PeekPacket();
        // The same made in 'out' (emptied first): false where the other gives null.
        bool PeekPacket(boost::optional<Packet>& out);
        // Whether PeekPacket() has enough bytes queued to give or refuse something now (false: it
        // would give null).
        bool Ready() const
        {
            return m_pendingHeader ? m_bufferSize >= m_pendingHeader->payloadSize : m_bufferSize >= HeaderSize();
        }

        std::size_t BufferSize() const { return m_bufferSize; }  // bytes queued, unread
        bool HeaderPending() const { return m_pendingHeader.has_value(); }

    private:
        // A complete packet's header and where its payload is: 'size' bytes of 'bytes' from
        // 'offset' (in place, in a received chunk), or all of 'bytes' (gathered; also for 0 bytes).
        struct PacketBytes
        {
            StreamPackHeader header;
            Utils::ByteArray bytes;
            std::size_t offset = 0;
            std::size_t size = 0;
            bool inPlace = false;
        };

        bool TakePacket(PacketBytes& out);  // false: more bytes needed
        StreamPackHeader PeekHeader();
        void PeekPayload(std::size_t n, Utils::ByteArray& out);
        // Hands the next bytesCount queued bytes to sink(const Platform::byte*, std::size_t) piece
        // by piece and removes them from the queue.
        template<class TSink>
        void PeekBytes(std::size_t bytesCount, TSink sink);
        [[noreturn]] void RefuseOversized(const StreamPackHeader& header);
        void SkipQueued();

        int m_version;
        const CommandList* m_commandList;
        std::size_t m_bufferSize = 0;
        std::deque<Utils::ByteArray> m_buffer;  // no empty chunk
        std::size_t m_frontOffset = 0;          // bytes of m_buffer.front() already read
        boost::optional<StreamPackHeader> m_pendingHeader;
        LastHeaderCrc m_headerCrc;
        std::uint64_t m_skipBytes = 0;  // of a refused payload still to come
    };
}
