/*
 * Runs the start-up in order: thread tracking, channel driver, then framework and client mode,
 * which are not attempted without a driver.
 */
#include "VMware/Client/Halbern/StartUpSequence.h"

#include "AppUtils/Base/AppDebugMode.h"
#include "AppUtils/ThreadTracker.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "VMware/Client/ChannelDriver.h"
#include "VMware/Client/Halbern/FrameworkStart.h"

bool AppInitializing(const VdiCommon::WtsEntry& entry)
{
    AppUtils::ThreadTracker::Instance();
    BvLogV2::Log& root = BvLogV2::RootNode();
    root.Add(*BvLogV2::g_info, "InitializeDriver entered");
    if (!VMware::Client::InitDriverInstance(entry))
    {
        root.Add(*BvLogV2::g_info, "InitializeDriver, failed");
        return false;
    }
    g_debugModeNoConsole = true;
    // Kept in a variable so that the clean-up is registered again after a false result too; an
    // exception skips it.
    const bool started = VMware::Client::StartFrameworkAndClient();
    // Newer than what the framework and the bridge made.
    VMware::Client::RegisterExitCleanupAgain();
    return started;
}
