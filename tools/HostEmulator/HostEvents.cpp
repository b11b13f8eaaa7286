// The events the host delivers to the plug-in's callbacks: connection events, data chunks and
// packets cut into them, write events; and the test packets sent.

#include "Host.h"
#include "BriefLock.h"

#include <algorithm>

namespace HostEmu
{
    // Each callback is loaded once, so the count and the call agree even if the plug-in registers
    // another meanwhile. The extended callback wins when both are set. The lock is released before
    // the call, since the callback may open the channel or write.
    void Host::InitEvent(std::uint32_t event, void* data, std::uint32_t length)
    {
        const ChannelInitEventFn fn = m_initFn.load();
        const ChannelInitEventExFn fnEx = m_initFnEx.load();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Count(fn == nullptr && fnEx == nullptr ? "events_without_callback" : "init_events");
        }
        if (fnEx != nullptr)
            fnEx(nullptr, &m_entryInitHandle, event, data, length);
        else if (fn != nullptr)
            fn(&m_plainInitHandle, event, data, length);
    }

    void Host::Connect(const std::string& server)
    {
        // Exactly the name's bytes, a zero after them only when asked: an unterminated name read
        // past its length shows under the address sanitizer.
        std::vector<char> name(server.begin(), server.end());
        if (m_config.terminatedServerName)
            name.push_back('\0');
        // The length leaves out the added zero, and an empty name is passed as a null pointer with
        // length 0.
        InitEvent(CHANNEL_EVENT_CONNECTED, server.empty() ? nullptr : name.data(),
                  static_cast<std::uint32_t>(server.size()));
    }

    void Host::Disconnect()
    {
        InitEvent(CHANNEL_EVENT_DISCONNECTED);
        // Cleared after the callback, so writes the plug-in makes while handling the disconnect
        // still match the open handle.
        m_openHandle = 0;
    }

    // Counts one event and delivers it; the caller must not hold m_mutex. Code that finishes or
    // sends many at once counts them under its own lock and calls DeliverChannelEvent directly.
    void Host::ChannelEvent(std::uint32_t openHandle, std::uint32_t event, void* data, std::uint32_t length,
                            std::uint32_t total, std::uint32_t flags)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            CountChannelEvents(1);
        }
        DeliverChannelEvent(openHandle, event, data, length, total, flags);
    }

    // The caller holds m_mutex. Events with no open callback registered go to a count of their
    // own.
    void Host::CountChannelEvents(std::uint64_t n)
    {
        const bool callback = m_openFn.load() != nullptr || m_openFnEx.load() != nullptr;
        (callback ? m_channelEvents : m_eventsWithoutCallback) += n;
    }

    // Takes no lock and counts nothing; without a callback the event is dropped.
    void Host::DeliverChannelEvent(std::uint32_t openHandle, std::uint32_t event, void* data, std::uint32_t length,
                                   std::uint32_t total, std::uint32_t flags)
    {
        const ChannelOpenEventFn fn = m_openFn.load();
        const ChannelOpenEventExFn fnEx = m_openFnEx.load();
        if (fnEx != nullptr)
            fnEx(nullptr, openHandle, event, data, length, total, flags);
        else if (fn != nullptr)
            fn(openHandle, event, data, length, total, flags);
    }

    void Host::Chunk(std::uint32_t openHandle, const void* data, std::uint32_t length, std::uint32_t total,
                     std::uint32_t flags)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_chunks;
            // A chunk without data is still counted and delivered, but adds no bytes.
            m_chunkBytes += data == nullptr ? 0 : length;
            // Only what goes to the current handle is recorded, so chunks sent on purpose to
            // another one stay out of the expected stream.
            if (m_config.recordStreams && data != nullptr && openHandle == m_openHandle.load())
            {
                const auto* bytes = static_cast<const std::uint8_t*>(data);
                m_delivered.insert(m_delivered.end(), bytes, bytes + length);
            }
        }
        ChannelEvent(openHandle, CHANNEL_EVENT_DATA_RECEIVED, const_cast<void*>(data), length, total, flags);
    }

    void Host::SendPacket(const std::vector<std::uint8_t>& packet, std::size_t chunkSize)
    {
        SendPacket(packet.data(), packet.size(), chunkSize);
    }

    void Host::SendPacket(const std::uint8_t* packet, std::size_t size, std::size_t chunkSize)
    {
        // Counted under one lock for the whole packet, then delivered chunk by chunk as Chunk does.
        const std::uint32_t openHandle = m_openHandle.load();
        // Rounds up: 3500 bytes in chunks of 1600 make 5099 / 1600 = 3. chunkSize must be above
        // zero. An empty packet gives 0 chunks; it counts as sent but delivers nothing.
        const std::size_t chunks = (size + chunkSize - 1) / chunkSize;
        {
            const BriefLock lock(m_mutex);
            ++m_packetsSent;
            if (chunks > 0)
            {
                m_chunks += chunks;
                m_chunkBytes += size;
                // The handle is compared again under the lock, as it may have changed since it was
                // read above.
                if (m_config.recordStreams && openHandle == m_openHandle.load())
                    m_delivered.insert(m_delivered.end(), packet, packet + size);
                CountChannelEvents(chunks);
            }
        }
        // Every chunk carries the whole packet's size as its total, next to its own length.
        const auto total = static_cast<std::uint32_t>(size);
        for (std::size_t offset = 0; offset < size; offset += chunkSize)
        {
            // The last chunk takes what is left: 3500 bytes go out as 1600, 1600 and 300.
            const std::size_t length = std::min(chunkSize, size - offset);
            // A packet that fits one chunk gets both FIRST and LAST; those between the ends keep
            // MIDDLE alone.
            std::uint32_t flags = CHANNEL_FLAG_MIDDLE;
            if (offset == 0)
                flags |= CHANNEL_FLAG_FIRST;
            if (offset + length == size)
                flags |= CHANNEL_FLAG_LAST;
            DeliverChannelEvent(openHandle, CHANNEL_EVENT_DATA_RECEIVED, const_cast<std::uint8_t*>(packet + offset),
                                static_cast<std::uint32_t>(length), total, flags);
        }
    }

    // Sends a bare write event with zero lengths. It leaves the pending list and the completed and
    // cancelled counts alone.
    void Host::WriteEvent(std::uint32_t event, void* userData)
    {
        ChannelEvent(m_openHandle.load(), event, userData, 0, 0, 0);
    }

    // The same length and number always give the same bytes, so a receiver's output can be checked
    // against a packet made anew.
    std::vector<std::uint8_t> MakePacket(std::size_t length, std::uint32_t seq)
    {
        std::vector<std::uint8_t> packet(length);
        // Wraps at 256: for seq 2, byte 4 is 262 + 28 = 290, stored as 34.
        for (std::size_t i = 0; i < length; ++i)
            packet[i] = static_cast<std::uint8_t>(seq * 131u + i * 7u);
        // The number then replaces the first four bytes, highest byte first: 0x01020304 becomes 01
        // 02 03 04. A packet of two bytes holds only the upper half, 01 02.
        for (std::size_t i = 0; i < 4 && i < length; ++i)
            packet[i] = static_cast<std::uint8_t>(seq >> (24 - 8 * i));
        return packet;
    }
}
