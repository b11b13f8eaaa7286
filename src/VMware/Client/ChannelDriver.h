#pragma once
// The process-wide channel driver (VMware::Client::DriverCore) and what the rest of the plug-in
// asks of it.
//
// InitDriverInstance runs once, on the host's entry thread. AddClientObject and
// CreateLowLevelTransport need the driver (fatal "g_core" otherwise). The driver lives until
// process exit, or until DestroyDriverInstance, which does what process exit does (tests start
// over with it).

#include <chrono>
#include <memory>

#include "VdiCommon/ILowLevelTransport.h"
#include "VdiCommon/WtsEntry.h"

namespace BvLogV2 { class Log; }
namespace iCore { class MsgThread; }
namespace Utils { class IVirtualDestroy; }

namespace VMware::Client
{
    // Creates the driver and registers the channel with the host. false, with the error
    // "InitDriverInstance cannot create Core: <reason>" on the root log, when the host's init
    // fails; nothing is left behind then.
    bool InitDriverInstance(const VdiCommon::WtsEntry& entry);

    // The driver takes the object over and destroys it at the clear or at process exit.
    void AddClientObject(std::unique_ptr<Utils::IVirtualDestroy> object);

    // The transport over the channel, bound to the calling message thread (which must be
    // 'thread'); its log is "LowLevelTransport" under 'log'. It replaces an earlier transport.
    std::unique_ptr<VdiCommon::ILowLevelTransport> CreateLowLevelTransport(iCore::MsgThread& thread, BvLogV2::Log& log,
                                                                           VdiCommon::ILowLevelTransportEvents& events);

    bool DriverInstanceExists();
    // Closes the driver, waiting at most 'limit' for the host calls under way, and destroys it.
    // When one did not return in time the driver is let go without being destroyed: that call may
    // still run in it or read its packets (left allocated for the rest of the process).
    void DestroyDriverInstance(std::chrono::milliseconds limit);
    void DestroyDriverInstance();  // with WtsEntryAdapter's usual limit (what process exit runs)
}
