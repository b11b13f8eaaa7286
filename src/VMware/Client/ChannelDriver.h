#pragma once
// The process-wide channel driver (VMware::Client::DriverCore) and what the rest of the plug-in
// asks of it.
//
// InitDriverInstance runs once, on the host's entry thread. AddClientObject and
// CreateLowLevelTransport need the driver (fatal "g_core" otherwise). The driver lives until
// process exit, or until DestroyDriverInstance, which does what process exit does (tests start
// over with it). Process exit runs it from an exit handler registered again at each start point
// (RegisterExitCleanupAgain), so that it runs before the statics the module's threads made; the
// exit order is described where the handler is registered (ChannelDriver.cpp).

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

    // The entry's first step, right after it counts itself as a host call under way: registers
    // the exit clean-up (see the exit order in ChannelDriver.cpp), which waits (bounded) for
    // entries under way on other threads before it destroys the driver; then makes the statics
    // the module's threads would make lazily (group by group, a registration after each; those
    // the host or an earlier entry made are found made) and registers it again. false when the
    // process's exit has begun (then, when found so at the first step, nothing else was touched):
    // the entry returns at once, touching nothing more.
    bool ArmExitCleanup();
    // The module load's last step (the loader's lock held): registers the exit clean-up and does
    // nothing else, newer than every static the module made while it loaded (see the exit order
    // in ChannelDriver.cpp). The module's own last initialiser calls it (ModuleLoadEnd.cpp).
    void RegisterExitCleanupAtLoad();
    // Registers the exit clean-up once more, so that it runs before the statics made until now
    // (any thread; nothing without a driver; a bounded number of times in a process).
    void RegisterExitCleanupAgain();

    bool DriverInstanceExists();
    // Closes the driver, waiting at most 'limit' for the host calls under way, and destroys it.
    // When one did not return in time the driver is let go without being destroyed: that call may
    // still run in it or read its packets (left allocated for the rest of the process). Called on
    // one of the module's message threads or inside a host call on this thread (an exit there),
    // it closes (the calls of other threads waited for) and lets the driver go the same way: it
    // never joins its own thread nor takes a lock that thread holds. The client objects' threads
    // (the bridge's) are then stopped in what is left of 'limit'; when one does not end in time
    // (or was let go at the host's disconnect) it is let go with the error "Thread '<name>' did
    // not stop within <n> ms: ..." and the driver with it (ClientObjects.h).
    void DestroyDriverInstance(std::chrono::milliseconds limit);
    void DestroyDriverInstance();  // with WtsEntryAdapter's usual limit (what process exit runs)

    // How long the host's disconnect waits, in all, for the client objects' threads to stop
    // before it lets them go (WtsEntryAdapter::c_closeWaitLimit unless set; tests shorten it).
    // Nothing without a driver.
    void SetDisconnectStopLimit(std::chrono::milliseconds limit);
}
