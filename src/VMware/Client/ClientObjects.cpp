#include "VMware/Client/ClientObjects.h"

#include <typeinfo>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformStackTrace.h"

namespace VMware::Client
{
    ClientObjects::ClientObjects(const BvLogV2::Log& parent) : m_log(parent, "ClientObjects") {}

    ClientObjects::~ClientObjects()
    {
        DestroyAtExit();
    }

    void ClientObjects::Add(std::unique_ptr<Utils::IVirtualDestroy> object)
    {
        ESS_ASSERT(object);
        ESS_ASSERT(!m_cleared);
        if (!m_thread)
        {
            m_thread.emplace(false);
            m_threadMark = Platform::CurrentThreadMark();
        }
        m_thread->Assert();
        m_arr.push_back(std::move(object));
    }

    void ClientObjects::DoClear()
    {
        if (m_cleared)
        {
            m_log.Add(*BvLogV2::g_warning, "multiple clear");
            return;
        }
        if (m_thread && !m_thread->Current() && !Platform::ThreadRunning(m_threadMark))
            m_log.Add(*BvLogV2::g_warning, "clear on another thread: the entry's thread has ended");
        else if (m_thread)
            m_thread->Assert();
        else
            ESS_ASSERT(m_arr.empty());
        m_cleared = true;
        m_thread.reset();
        DestroyNewestFirst();
    }

    void ClientObjects::DestroyAtExit()
    {
        if (m_cleared || m_arr.empty())
            return;
        std::string names;
        for (const auto& object : m_arr)
        {
            const Utils::IVirtualDestroy& ref = *object;
            names += (names.empty() ? "" : "\n") + Platform::FormatTypeidName(typeid(ref).name());
        }
        m_log.Add(*BvLogV2::g_warning, "DriverCore delayed cleanup for {} obj:\n{}", m_arr.size(), names);
        m_cleared = true;
        m_thread.reset();
        DestroyNewestFirst();
    }

    void ClientObjects::DestroyNewestFirst()
    {
        while (!m_arr.empty())
        {
            // The slot is emptied before the object goes: its destruction sees the list without it.
            std::unique_ptr<Utils::IVirtualDestroy> object = std::move(m_arr.back());
            m_arr.pop_back();
            object.reset();
        }
    }
}
