// The write tap: the written bytes kept for a remote side, told once per burst, and taken by
// TakeWritten.

#include "Host.h"
#include "BriefLock.h"

#include <memory>
#include <thread>
#include <utility>

namespace HostEmu
{
    const WriteTap* Host::KeepForTap(const void* data, std::uint32_t length)
    {
        if (!m_writeTap)
            return nullptr;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        m_tapBytes.m_bytes.insert(m_tapBytes.m_bytes.end(), bytes, bytes + length);
        m_tapBytes.m_sizes.push_back(length);
        if (m_tapTold)
            return nullptr;
        m_tapTold = true;
        ++m_tapCalls;
        return m_writeTap.get();
    }

    const WriteTap* Host::KeepCompleted(const PendingWrite& write, std::uint32_t event)
    {
        // The writer keeps the bytes valid until it hears the completion, which comes after this.
        if (!m_config.deliverOnComplete || event != CHANNEL_EVENT_WRITE_COMPLETE)
            return nullptr;
        return KeepForTap(write.m_data, write.m_length);
    }

    void Host::CallTap(const WriteTap& tap)
    {
        try
        {
            tap();
        }
        catch (...)
        {
            --m_tapCalls;
            throw;
        }
        --m_tapCalls;
    }

    void Host::SetWriteTap(WriteTap tap)
    {
        std::unique_ptr<WriteTap> old;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            old = std::move(m_writeTap);
            if (tap)
                m_writeTap = std::make_unique<WriteTap>(std::move(tap));
            m_tapBytes.m_bytes.clear();
            m_tapBytes.m_sizes.clear();
            m_tapTold = false;
        }
        // A writer that took the old tap under the lock may still be inside it.
        while (m_tapCalls.load() != 0)
            std::this_thread::yield();
    }

    void Host::TakeWritten(WrittenBytes& into)
    {
        const BriefLock lock(m_mutex);
        std::swap(into, m_tapBytes);
        m_tapTold = false;
    }
}
