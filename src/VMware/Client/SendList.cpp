#include "VMware/Client/SendList.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ESS/ErrorsSubsystem.h"
#include "VMware/Shared/Constants.h"

namespace VMware::Client
{
    namespace
    {
        std::atomic<bool> g_thresholdWarned{false};

        // The packets of writes the host had not finished when their list went. Never freed (and
        // reachable, so no leak is reported): leaving them allocated is the price of an exit that
        // does not wait for a host that may never complete.
        struct HostsKeep
        {
            std::mutex mutex;
            std::list<SendList::Item> items;
        };

        HostsKeep& Keep()
        {
            static HostsKeep* const g_keep = new HostsKeep;
            return *g_keep;
        }
    }

    SendList::PutRes SendList::TryPut(const Utils::ByteArray& data, const VdiCommon::SendResFn& callback,
                                      std::uint64_t senderId)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_sendDataList.size() >= Shared::Constants::c_llLimitSimultaneousSendItems)
            return {nullptr, false};
        // The item is filled apart and joins the list only when nothing can raise any more.
        std::list<Item> one;
        if (m_spare.empty())
            one.emplace_back();
        else
            one.splice(one.end(), m_spare, m_spare.begin());
        Item& item = one.back();
        // A buffer of the item's own, which only the list holds and the caller cannot change.
        const std::size_t size = data.Size();
        if (!item.m_packet.IsReusableFor(size))
            item.m_packet = Utils::ByteArray(std::max(size, Shared::Constants::c_defaultBufferLength));
        item.m_packet.Resize(size);
        void* address = item.m_packet.GetDataForWrite();
        std::memcpy(address, data.GetData(), size);
        item.m_callback = callback;
        item.m_senderId = senderId;
        m_sendDataList.splice(m_sendDataList.end(), one);

        const bool above = m_sendDataList.size() > Shared::Constants::c_llThresholdSimultaneousSendItems;
        const bool first = above && !g_thresholdWarned.exchange(true);
        return {address, first};
    }

    std::optional<SendList::Taken> SendList::Take(const void* address)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_sendDataList.begin(); it != m_sendDataList.end(); ++it)
        {
            ESS_ASSERT(!it->m_packet.IsNull());
            if (it->m_packet.GetData() != address)
                continue;
            Taken taken{std::move(it->m_callback), it->m_senderId};
            it->m_callback.clear();  // what the callback binds goes now, not at the item's reuse
            if (m_spare.size() < c_spareItems && !it->m_packet.IsShared())
                m_spare.splice(m_spare.begin(), m_sendDataList, it);  // the warmest is reused first
            else
                m_sendDataList.erase(it);
            return taken;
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
        m_spare.clear();
    }

    void SendList::LeaveToHost()
    {
        std::list<Item> outstanding;
        std::list<Item> spare;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            outstanding.swap(m_sendDataList);
            spare.swap(m_spare);
        }
        for (Item& item : outstanding)
            item.m_callback.clear();  // what it binds goes with its sender
        HostsKeep& keep = Keep();
        std::lock_guard<std::mutex> lock(keep.mutex);
        keep.items.splice(keep.items.end(), outstanding);
    }

    std::size_t SendList::Spare() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_spare.size();
    }
}
