#include "VMware/Client/ChannelDriver.h"

#include <cstdlib>
#include <vector>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "BvNet/NetThread.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBasicInterface.h"
#include "VMware/Client/DriverCore.h"

namespace VMware::Client
{
    namespace
    {
        std::unique_ptr<DriverCore> g_core;

        // The driver goes at process exit (or when the module is unloaded). The handler is
        // registered with the first driver, after the log's outputs and the libraries they use
        // exist, so it runs before their own exit-time clean-up: the driver's last records
        // (the delayed clean-up of the client objects) still reach the log. The network thread's
        // registry, which the bridge shuts down as it goes, is made first for the same reason.
        void RegisterExitCleanup()
        {
            static const bool g_registered =
                (BvNet::NetThread::PrepareRegistry(), std::atexit([]() { DestroyDriverInstance(); }), true);
            (void)g_registered;
        }
    }

    bool InitDriverInstance(const VdiCommon::WtsEntry& entry)
    {
        try
        {
            auto core = std::make_unique<DriverCore>(entry);
            g_core = std::move(core);
            RegisterExitCleanup();
            return true;
        }
        catch (const ESS::Exception& e)
        {
            BvLogV2::RootNode().Add(*BvLogV2::g_error, L"InitDriverInstance cannot create Core: {}",
                                    e.getTextMessage());
            return false;
        }
    }

    void AddClientObject(std::unique_ptr<Utils::IVirtualDestroy> object)
    {
        ESS_ASSERT(g_core);
        g_core->Objects().Add(std::move(object));
    }

    std::unique_ptr<VdiCommon::ILowLevelTransport> CreateLowLevelTransport(iCore::MsgThread& thread, BvLogV2::Log& log,
                                                                           VdiCommon::ILowLevelTransportEvents& events)
    {
        ESS_ASSERT(g_core);
        return g_core->CreateTransport(thread, log, events);
    }

    bool DriverInstanceExists()
    {
        return g_core != nullptr;
    }

    void DestroyDriverInstance(std::chrono::milliseconds limit)
    {
        if (!g_core)
            return;
        if (g_core->Close(limit))
        {
            g_core.reset();
            return;
        }
        // Kept, reachable, for the rest of the process: a host call may still run in it.
        static std::vector<std::unique_ptr<DriverCore>>* const g_letGo =
            new std::vector<std::unique_ptr<DriverCore>>;
        g_letGo->push_back(std::move(g_core));
    }

    void DestroyDriverInstance()
    {
        DestroyDriverInstance(VdiCommon::WtsEntryAdapter::c_closeWaitLimit);
    }
}
