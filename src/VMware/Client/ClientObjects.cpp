/*
 * Keeps owned objects in a vector and tears them down from the back under one shared deadline. Add
 * fills the list on a single bound thread; DoClear or DestroyAtExit marks it cleared, drops the
 * binding and runs the same loop, which stops an object's thread before deleting the object. The
 * first thread that fails to stop ends the loop, and its object moves with the older ones to a
 * list that is not freed.
 */
#include "VMware/Client/ClientObjects.h"

#include <algorithm>
#include <typeinfo>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformStackTrace.h"
#include "Utils/IStopWithin.h"
#include "Utils/StopDeadline.h"
#include "VdiCommon/WtsEntryAdapter.h"

namespace VMware::Client
{
    ClientObjects::ClientObjects(const BvLogV2::Log& parent) : m_log(parent, "ClientObjects") {}

    namespace
    {
        // What a thread that did not stop in time may still touch: kept, reachable, for the rest
        // of the process.
        void KeepForGood(std::vector<std::unique_ptr<Utils::IVirtualDestroy>> objects)
        {
            // Held through a plain pointer, so no static destructor deletes the objects at exit
            // while a thread still uses them.
            static auto* const g_kept = new std::vector<std::unique_ptr<Utils::IVirtualDestroy>>;
            for (auto& object : objects)
                g_kept->push_back(std::move(object));
        }
    }

    ClientObjects::~ClientObjects()
    {
        (void)DestroyAtExit(VdiCommon::WtsEntryAdapter::c_closeWaitLimit);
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

    bool ClientObjects::DoClear(std::chrono::milliseconds limit)
    {
        if (m_cleared)
        {
            m_log.Add(*BvLogV2::g_warning, "multiple clear");
            return !m_letGo;
        }
        // The binding is bypassed only when its thread has ended; otherwise a foreign caller fails
        // the assert below. No binding means Add never stored anything, so the list must be empty.
        if (m_thread && !m_thread->Current() && !Platform::ThreadRunning(m_threadMark))
            m_log.Add(*BvLogV2::g_warning, "clear on another thread: the entry's thread has ended");
        else if (m_thread)
            m_thread->Assert();
        else
            ESS_ASSERT(m_arr.empty());
        // Set before the teardown, so an Add or a second clear made from an object's destructor is
        // caught instead of disturbing the loop.
        m_cleared = true;
        m_thread.reset();
        DestroyNewestFirst(limit);
        return !m_letGo;
    }

    bool ClientObjects::DestroyAtExit(std::chrono::milliseconds limit)
    {
        if (m_cleared || m_arr.empty())
            return !m_letGo;
        std::string names;
        for (const auto& object : m_arr)
        {
            const Utils::IVirtualDestroy& ref = *object;
            names += (names.empty() ? "" : "\n") + Platform::FormatTypeidName(typeid(ref).name());
        }
        m_log.Add(*BvLogV2::g_warning, "DriverCore delayed cleanup for {} obj:\n{}", m_arr.size(), names);
        m_cleared = true;
        m_thread.reset();
        DestroyNewestFirst(limit);
        return !m_letGo;
    }

    void ClientObjects::DestroyNewestFirst(std::chrono::milliseconds limit)
    {
        // One end time for the whole list: with a limit of 5000 ms, an object that takes 3000 ms
        // leaves 2000 ms for the rest.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!m_arr.empty())
        {
            // Stopped while still in the list, so that LetGoRest keeps this object too.
            if (!Stop(*m_arr.back(), deadline))
            {
                LetGoRest();
                return;
            }
            // The slot is emptied before the object goes: its destruction sees the list without it.
            std::unique_ptr<Utils::IVirtualDestroy> object = std::move(m_arr.back());
            m_arr.pop_back();
            // A thread the object stops as it goes (the log set-up's UDP output) has the same deadline.
            const Utils::StopDeadline scope(deadline);
            object.reset();
        }
    }

    bool ClientObjects::Stop(Utils::IVirtualDestroy& object, std::chrono::steady_clock::time_point deadline)
    {
        auto* const stoppable = dynamic_cast<Utils::IStopWithin*>(&object);
        if (stoppable == nullptr)
            return true;
        using std::chrono::milliseconds;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        // Past the deadline the difference is negative; it becomes 0.
        const milliseconds limit = std::max(left, milliseconds(0));
        if (stoppable->StopWithin(limit))
            return true;
        m_log.Add(*BvLogV2::g_error, "{}", Utils::LetGoText(stoppable->StoppedThreadName(), limit, m_arr.size() - 1));
        return false;
    }

    void ClientObjects::LetGoRest()
    {
        m_letGo = true;
        KeepForGood(std::move(m_arr));
        m_arr.clear();
    }
}
