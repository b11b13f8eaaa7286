/*
 * Turns queued stream chunks into decoded packets. Put() appends a chunk; both PeekPacket() forms
 * let TakePacket() remove one header and payload from the queue, then construct the Packet, which
 * does the decoding. m_bufferSize counts the unread bytes and has to change together with the
 * deque and m_frontOffset. A header whose payload is incomplete waits in m_pendingHeader, and an
 * oversized payload is counted off in m_skipBytes.
 */
#include "MbProtocol/PackReceiver.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include <boost/make_shared.hpp>

#include "ESS/ErrorsSubsystem.h"

namespace MbProtocol
{
    PackReceiver::PackReceiver(int version, const CommandList& incoming)
        : m_version(version), m_commandList(&incoming)
    {
    }

    void PackReceiver::Put(const Utils::ByteArray& chunk)
    {
        std::size_t skipped = 0;
        if (m_skipBytes != 0)
        {
            // SkipQueued() leaves bytes to skip only after draining the queue, so they start this
            // chunk. With 100 to skip and a 150-byte chunk, 100 are passed over and 50 become
            // unread.
            ESS_ASSERT(m_buffer.empty());
            skipped = static_cast<std::size_t>(std::min<std::uint64_t>(m_skipBytes, chunk.Size()));
            m_skipBytes -= skipped;
        }
        // Queuing a chunk with nothing unread would break the rule that the front chunk has bytes
        // left.
        if (chunk.Size() == skipped)
            return;
        m_buffer.push_back(chunk);
        // The queue was empty, so the offset belongs to this chunk. Behind an older chunk
        // 'skipped' is 0 and the front's own offset must stay.
        if (m_buffer.size() == 1)
            m_frontOffset = skipped;
        m_bufferSize += chunk.Size() - skipped;
    }

    boost::shared_ptr<Packet> PackReceiver::PeekPacket()
    {
        PacketBytes p;
        if (!TakePacket(p))
            return boost::shared_ptr<Packet>();
        if (p.inPlace)
            return boost::make_shared<Packet>(m_version, p.header, std::move(p.bytes), p.offset, p.size,
                                              *m_commandList);
        return boost::make_shared<Packet>(m_version, p.header, std::move(p.bytes), *m_commandList);
    }

    bool PackReceiver::PeekPacket(boost::optional<Packet>& out)
    {
        // Emptied before anything can throw, so a refusal leaves no earlier packet in 'out'.
        out.reset();
        PacketBytes p;
        if (!TakePacket(p))
            return false;
        if (p.inPlace)
            out.emplace(m_version, p.header, std::move(p.bytes), p.offset, p.size, *m_commandList);
        else
            out.emplace(m_version, p.header, std::move(p.bytes), *m_commandList);
        return true;
    }

    bool PackReceiver::TakePacket(PacketBytes& out)
    {
        if (m_pendingHeader)
        {
            // This header passed the check sum and the size limit when it was first read; just its
            // payload is awaited.
            if (m_bufferSize < m_pendingHeader->payloadSize)
                return false;
            out.header = *m_pendingHeader;
            m_pendingHeader.reset();  // a refused packet leaves no header behind
        }
        else
        {
            if (m_bufferSize < HeaderSize())
                return false;
            out.header = PeekHeader();
            // Tested before waiting for the payload; otherwise the queue would collect an
            // announced size of up to nearly 4 GB.
            if (out.header.payloadSize > c_maxPayloadSize)
                RefuseOversized(out.header);
            if (m_bufferSize < out.header.payloadSize)
            {
                // PeekHeader() has already removed the 25 bytes, so without this copy the next
                // call would read payload bytes as a header.
                m_pendingHeader = out.header;
                return false;
            }
        }
        const std::size_t size = out.header.payloadSize;
        out.size = size;
        // The size test comes first: after a header without payload the queue may be empty, and
        // front() would be invalid.
        if (size != 0 && m_buffer.front().Size() - m_frontOffset >= size)
        {
            // The whole payload is in the front chunk: the packet shares the chunk, nothing is copied.
            out.inPlace = true;
            out.offset = m_frontOffset;
            if (m_buffer.front().Size() - m_frontOffset > size)
            {
                // The packet takes its share before the offset moves. For 30 bytes at offset 25 of
                // a 100-byte chunk, the offset becomes 55 and the chunk stays queued with 45
                // unread.
                out.bytes = m_buffer.front();
                PeekBytes(size, [](const Platform::byte*, std::size_t) {});
                return true;
            }
            // The payload ends the chunk: the chunk moves on to the packet.
            out.bytes = std::move(m_buffer.front());
            // The queue is updated by hand because PeekBytes() would ask the moved-from chunk for
            // its size.
            m_buffer.pop_front();
            m_frontOffset = 0;
            m_bufferSize -= size;
            return true;
        }
        out.bytes = Utils::ByteArray(size);
        PeekPayload(size, out.bytes);
        return true;
    }

    StreamPackHeader PackReceiver::PeekHeader()
    {
        StreamPackHeader header;
        // TakePacket() has seen at least HeaderSize() unread bytes, so a front chunk exists. The
        // reference must not be used after PeekBytes(), which may pop that chunk.
        const Utils::ByteArray& front = m_buffer.front();
        if (front.Size() - m_frontOffset >= HeaderSize())
        {
            header = ReadHeader(front.GetData() + m_frontOffset);  // read where it lies
            PeekBytes(HeaderSize(), [](const Platform::byte*, std::size_t) {});
        }
        else
        {
            HeaderBytes headerBytes;
            std::size_t filled = 0;
            PeekBytes(HeaderSize(), [&](const Platform::byte* p, std::size_t n) {
                std::memcpy(headerBytes.data() + filled, p, n);
                filled += n;
            });
            ESS_ASSERT(filled == HeaderSize());
            header = ReadHeader(headerBytes.data());
        }
        const std::uint32_t actual = m_headerCrc.Crc(header);
        if (actual != header.headerCrc)
            ESS_THROW(HeaderCrcMismatch, "CRC code mismatch: actual(" + std::to_string(actual) + ") != expected(" +
                                             std::to_string(header.headerCrc) + ")");
        return header;
    }

    void PackReceiver::PeekPayload(std::size_t n, Utils::ByteArray& out)
    {
        PeekBytes(n, [&out](const Platform::byte* p, std::size_t size) { out.Append(p, size, false); });
    }

    template<class TSink>
    void PackReceiver::PeekBytes(std::size_t bytesCount, TSink sink)
    {
        ESS_ASSERT(bytesCount <= m_bufferSize);
        m_bufferSize -= bytesCount;
        while (bytesCount != 0)
        {
            const Utils::ByteArray& front = m_buffer.front();
            const std::size_t available = front.Size() - m_frontOffset;
            const std::size_t taken = std::min(available, bytesCount);
            sink(front.GetData() + m_frontOffset, taken);
            bytesCount -= taken;
            // A chunk with bytes left stays in front; one read to its end is popped. Taking 25
            // bytes from chunks of 10 and 40 pops the first and leaves offset 15 in the second.
            if (taken < available)
            {
                m_frontOffset += taken;
                return;
            }
            m_buffer.pop_front();
            m_frontOffset = 0;
        }
    }

    void PackReceiver::RefuseOversized(const StreamPackHeader& header)
    {
        // The skip is set up before the throw, so reading resumes after this payload. With
        // 70,000,000 bytes announced and 1,000 queued, 69,999,000 are left for Put() to pass over.
        m_skipBytes = header.payloadSize;
        SkipQueued();
        Packet::ThrowBadPacket(header, Utils::ByteArray(), std::string(),
                               "payload size " + std::to_string(header.payloadSize) + " is above the limit " +
                                   std::to_string(c_maxPayloadSize));
    }

    void PackReceiver::SkipQueued()
    {
        // Afterwards either nothing is left to skip or the queue is empty, as Put() asserts.
        // Queued bytes beyond the payload stay for the next header.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_skipBytes, m_bufferSize));
        PeekBytes(n, [](const Platform::byte*, std::size_t) {});
        m_skipBytes -= n;
    }
}
