#include "VdiCommon/PluginBridge/StartBridge.h"

#include <string>

#include <QString>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "BvNet/HostAddr.h"
#include "RuvirIzedizControl/MbcTcpTransp.h"
#include "Utils/VirtDestroyList.h"
#include "VMware/Client/ChannelDriver.h"
#include "VMware/Client/ClientMbcTransport.h"
#include "VdiCommon/PluginBridge/BridgeLauncher.h"
#include "VdiCommon/PluginBridge/PluginBridgeEx.h"

namespace VdiCommon::PluginBridge
{
    namespace
    {
        PluginBridgeProf::ServerTransp CreateServer(BvLogV2::Log& log, RuvirIzedizControl::IMbcTranspEvents& events)
        {
            BvNet::HostAddr address;  // port -1 until the server listens
            auto transport = RuvirIzedizControl::CreateTcpServerTransp(log, 0, events, &address);
            return {std::move(transport), std::to_string(address.Port())};
        }

        std::unique_ptr<Utils::IVirtualDestroy> LaunchClient(BvLogV2::Log& log, const std::string& port)
        {
            const QString hostPort = QString("%1:%2").arg("127.0.0.1").arg(std::stoi(port));
            auto launcher = std::make_unique<BridgeLauncher>(log, hostPort);
            // The exit clean-up stays newer than what a start of the module made on this thread.
            VMware::Client::RegisterExitCleanupAgain();
            return launcher;
        }
    }

    std::unique_ptr<Utils::IVirtualDestroy> StartBridge()
    {
        BvLogV2::RootNode().Add(*BvLogV2::g_info, "Run TCP socket transport");
        PluginBridgeProf profile;
        profile.m_createServer = &CreateServer;
        profile.m_launchClient = &LaunchClient;
        profile.m_createClient = &RuvirIzedizControl::CreateClientMbcTransport;
        auto list = std::make_unique<Utils::VirtDestroyList>();
        list->push_back(ExecPluginBridge(profile));
        return list;
    }
}
