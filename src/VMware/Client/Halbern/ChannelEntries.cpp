#include "VMware/Client/Halbern/ChannelEntries.h"

#include <cstring>
#include <mutex>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "VMware/Client/ChannelDriver.h"
#include "VMware/Client/Halbern/StartUpSequence.h"
#include "VMware/Client/Halbern/WtsCheck.h"
#include "VdiCommon/CEntryGuard.h"
#include "VdiCommon/WtsEntry.h"
#include "VdiCommon/WtsEntryAdapter.h"

namespace libVMware
{
    namespace
    {
        bool CheckAndLog(const WtsCheckRes& res)
        {
            BvLogV2::RootNode().Add(*BvLogV2::g_info, "Entry check: {}", res.ToString());
            return res.ok;
        }

        // Entries on two host threads at once run one after the other past their first step (the
        // later one then finds the start made and is refused): the log's set-up and the
        // framework's start are one thread's work. Never destroyed: an entry may run while the
        // process exits.
        std::mutex& EntryMutex()
        {
            static std::mutex* const s_mutex = new std::mutex;
            return *s_mutex;
        }
    }

    // Each entry is a host call under way from its first step on, and arms the exit clean-up
    // before anything else (see the exit order in ChannelDriver.cpp): an exit on another thread
    // waits for it (bounded) before the driver and what the start-up made go; an entry that finds
    // the exit begun returns 0 at once.
    int32_t VirtualChannelEntryImpl(CHANNEL_ENTRY_POINTS* table)
    {
        const VdiCommon::WtsEntryAdapter::EntryCall call;
        if (!VMware::Client::ArmExitCleanup())
            return 0;  // the process is exiting: nothing of the module is touched
        const std::lock_guard<std::mutex> oneAtATime(EntryMutex());
        if (!CheckAndLog(IsValid(table)))
            return 0;
        VdiCommon::WtsChannelEntry entry{};
        std::memcpy(&entry.m_table, table, sizeof(entry.m_table));
        return AppInitializing(entry) ? 1 : 0;
    }

    int32_t VirtualChannelEntryExImpl(CHANNEL_ENTRY_POINTS_EX* table, void* initHandle)
    {
        const VdiCommon::WtsEntryAdapter::EntryCall call;
        if (!VMware::Client::ArmExitCleanup())
            return 0;  // the process is exiting: nothing of the module is touched
        const std::lock_guard<std::mutex> oneAtATime(EntryMutex());
        if (!CheckAndLog(IsValid(table)) || initHandle == nullptr)
            return 0;
        VdiCommon::WtsChannelEntryEx entry{};
        std::memcpy(&entry.m_table, table, sizeof(entry.m_table));
        entry.m_initHandle = initHandle;
        return AppInitializing(entry) ? 1 : 0;
    }
}

extern "C"
{
    int32_t VirtualChannelEntry(CHANNEL_ENTRY_POINTS* pEntryPoints)
    {
        return VdiCommon::GuardedCall(
            "VirtualChannelEntry", [&]() { return libVMware::VirtualChannelEntryImpl(pEntryPoints); }, 0);
    }

    int32_t VChEntry(CHANNEL_ENTRY_POINTS* pEntryPoints)
    {
        return VdiCommon::GuardedCall(
            "VChEntry", [&]() { return libVMware::VirtualChannelEntryImpl(pEntryPoints); }, 0);
    }

    int32_t VirtualChannelEntryEx(CHANNEL_ENTRY_POINTS_EX* pEntryPointsEx, void* pInitHandle)
    {
        return VdiCommon::GuardedCall(
            "VirtualChannelEntryEx",
            [&]() { return libVMware::VirtualChannelEntryExImpl(pEntryPointsEx, pInitHandle); }, 0);
    }

    int32_t VChEntryEx(CHANNEL_ENTRY_POINTS_EX* pEntryPointsEx, void* pInitHandle)
    {
        return VdiCommon::GuardedCall(
            "VChEntryEx", [&]() { return libVMware::VirtualChannelEntryExImpl(pEntryPointsEx, pInitHandle); }, 0);
    }
}
