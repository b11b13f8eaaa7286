#include "VMware/Client/SendList.h"

#include <atomic>

#include "ESS/ErrorsSubsystem.h"
#include "VMware/Shared/Constants.h"

namespace VMware::Client
{
    namespace
    {
        std::atomic<bool> g_thresholdWarned{false};
    }

    SendList::PutRes SendList::TryPut(const Utils::ByteArray& data, const VdiCommon::SendResFn& callback,
                                      std::uint64_t senderId)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_sendDataList.size() >= Shared::Constants::c_llLimitSimultaneousSendItems)
            return {nullptr, false};
        m_sendDataList.push_back(Item{data, callback, senderId});
        // The item shares the caller's buffer: the writable access gives it one of its own, which
        // only the list holds and the caller cannot change.
        void* address = m_sendDataList.back().m_packet.GetDataForWrite();
        const bool above = m_sendDataList.size() > Shared::Constants::c_llThresholdSimultaneousSendItems;
        const bool first = above && !g_thresholdWarned.exchange(true);
        return {address, first};
    }

    std::optional<SendList::Item> SendList::Take(const void* address)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_sendDataList.begin(); it != m_sendDataList.end(); ++it)
        {
            ESS_ASSERT(!it->m_packet.IsNull());
            if (it->m_packet.GetData() != address)
                continue;
            Item item = std::move(*it);
            m_sendDataList.erase(it);
            return item;
        }
        return std::nullopt;
    }

    std::size_t SendList::Size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sendDataList.size();
    }

    void SendList::Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sendDataList.clear();
    }
}
