#include "VdiCommon/PluginBridge/StartBridge.h"

#include <memory>
#include <string>

#include <QString>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "BvNet/HostAddr.h"
#include "Platform/DescriptorReserve.h"
#include "RuvirIzedizControl/MbcTcpTransp.h"
#include "RuvirIzedizControl/ModulePeer.h"
#include "Utils/VirtDestroyList.h"
#include "VMware/Client/ChannelDriver.h"
#include "VMware/Client/ClientMbcTransport.h"
#include "VdiCommon/PluginBridge/BridgeLauncher.h"
#include "VdiCommon/PluginBridge/PluginBridgeEx.h"

namespace VdiCommon::PluginBridge
{
    namespace
    {
        // A server whose peer check reads with the relay's reserved descriptor.
        PluginBridgeProf::ServerTransp CreateServer(BvLogV2::Log& log, RuvirIzedizControl::IMbcTranspEvents& events,
                                                    const std::shared_ptr<Platform::DescriptorReserve>& reserve)
        {
            BvNet::HostAddr address;  // port -1 until the server listens
            auto modulePeer = std::make_shared<RuvirIzedizControl::ModulePeer>(reserve);
            auto transport = RuvirIzedizControl::CreateTcpServerTransp(log, 0, events, &address, modulePeer);
            return {std::move(transport), std::to_string(address.Port()), modulePeer};
        }

        std::unique_ptr<Utils::IVirtualDestroy> LaunchClient(BvLogV2::Log& log, const PluginBridgeProf::ModuleLaunch& launch)
        {
            const QString hostPort = QString("%1:%2").arg("127.0.0.1").arg(std::stoi(launch.m_port));
            auto launcher = std::make_unique<BridgeLauncher>(log, hostPort, launch.m_modulePeer, launch.m_onEnded);
            // The exit clean-up stays newer than what a start of the module made on this thread.
            VMware::Client::RegisterExitCleanupAgain();
            return launcher;
        }
    }

    std::unique_ptr<Utils::IVirtualDestroy> StartBridge()
    {
        BvLogV2::RootNode().Add(*BvLogV2::g_info, "Run TCP socket transport");
        PluginBridgeProf profile;
        // One descriptor kept aside from the relay's start for the servers' peer checks (their reads
        // on the bridge's thread), so a host that reaches its open-file limit later still has its
        // module told apart; it goes with the bridge.
        const auto reserve = std::make_shared<Platform::DescriptorReserve>();
        profile.m_createServer = [reserve](BvLogV2::Log& log, RuvirIzedizControl::IMbcTranspEvents& events) {
            return CreateServer(log, events, reserve);
        };
        profile.m_launchClient = &LaunchClient;
        profile.m_createClient = &RuvirIzedizControl::CreateClientMbcTransport;
        auto list = std::make_unique<Utils::VirtDestroyList>();
        list->push_back(ExecPluginBridge(profile));
        return list;
    }
}
