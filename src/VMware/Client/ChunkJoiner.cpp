/*
 * Checks each incoming chunk against the state of the open packet, then delivers it at once or
 * stores it until the last one. Add runs Check before it changes anything; a refusal resets the
 * state, so later chunks of that packet are refused too until a new first chunk arrives. The
 * deliver callback is called from inside Add.
 */
#include "VMware/Client/ChunkJoiner.h"

#include <fmt/format.h>

#include "VMware/Shared/ChannelEntryPoints.h"
#include "VMware/Shared/Constants.h"

namespace VMware::Client
{
    namespace
    {
        constexpr std::size_t c_maxPacket = Shared::Constants::c_defaultBufferLength;
    }

    ChunkJoiner::ChunkJoiner() : m_whole(c_reusedPackets, c_maxPacket)
    {
    }

    std::string ChunkJoiner::Check(const void* data, std::uint32_t length, std::uint32_t totalLength,
                                   bool first) const
    {
        if (data == nullptr)
            return "null data";
        if (length == 0)
            return "zero length";
        if (totalLength == 0)
            return "zero total length";
        if (length > c_maxPacket)
            return fmt::format("chunk of {} bytes above {}", length, c_maxPacket);
        if (!first && !InPacket())
            return "chunk without a first";
        // Later chunks are measured against the total the first one announced, not their own: with
        // 3000 announced and 1600 received, a chunk of 1500 gives 3100 and is refused.
        const std::uint64_t total = first ? totalLength : m_total;
        const std::uint64_t received = first ? 0 : m_received;
        if (received + length > total)
            return fmt::format("chunks exceed their total {}", total);
        return {};
    }

    std::string ChunkJoiner::Add(const void* data, std::uint32_t length, std::uint32_t totalLength,
                                 std::uint32_t flags, const DeliverFn& deliver)
    {
        const bool first = (flags & CHANNEL_FLAG_FIRST) != 0;
        const bool last = (flags & CHANNEL_FLAG_LAST) != 0;
        std::string error = Check(data, length, totalLength, first);
        if (!error.empty())
        {
            Reset();
            return error;
        }

        if (first && last && totalLength == length)
        {
            Reset();
            deliver(m_whole.Copy(data, length));
            return {};
        }
        if (first)
        {
            Reset();
            m_total = totalLength;
        }
        m_received += length;

        // m_buffer stays null on this path, so the last chunk is not delivered twice: 4000 bytes
        // in chunks of 1600, 1600 and 800 give three deliveries.
        if (m_total > c_maxPacket)
        {
            // A streamed packet: this chunk goes on by itself.
            deliver(Utils::ByteArray(data, length));
        }
        else if (m_buffer.IsNull())
        {
            m_buffer = Utils::ByteArray(data, length, static_cast<std::size_t>(m_total));
        }
        else
        {
            m_buffer.Append(data, length, false);
        }

        if (last)
        {
            // Kept aside because Reset replaces m_buffer; resetting before the delivery means the
            // callback already finds no packet open.
            const Utils::ByteArray packet = m_buffer;
            Reset();
            if (!packet.IsNull())
                deliver(packet);
        }
        return {};
    }

    void ChunkJoiner::Reset()
    {
        m_buffer = Utils::ByteArray();
        m_total = 0;
        m_received = 0;
    }
}
