/*
 * Turns one configuration value into a running client mode. The raw text becomes an enum value,
 * which is logged and then switched on to start the media bridge or the echo server; the handle of
 * what was started goes to the caller, who owns it. A null handle means that nothing runs, either
 * because the mode is Undefined or because its thread could not be started.
 */
#include "VMware/Client/VMwareExec.h"

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "Platform/ThreadStartError.h"
#include "Tests/VMware/Client/EchoServer.h"
#include "Utils/StringUtils.h"
#include "VdiCommon/PluginBridge/StartBridge.h"

namespace VMware::Client
{
    VMwareClientEntryPoint ConfiguredEntryPoint()
    {
        VMwareClientEntryPoint mode = VMwareClientEntryPoint::StartVdiRuvirIzediz;
        const boost::optional<std::string> name = AppUtils::AppConfigInstance().GetRawValue("VMwareClientEntryPoint");
        if (name)
            mode.FromString(*name, false);  // a name that matches no value keeps the default
        return mode;
    }

    namespace
    {
        std::unique_ptr<Utils::IVirtualDestroy> StartMode(const VMwareClientEntryPoint& mode)
        {
            switch (mode.Value())
            {
            case VMwareClientEntryPoint::StartVdiRuvirIzediz:
                return VdiCommon::PluginBridge::StartBridge();
            case VMwareClientEntryPoint::VMwareEchoTest:
                return Tests::VMware::Client::CreateEchoServer();
            case VMwareClientEntryPoint::Undefined:
                break;
            }
            BvLogV2::RootNode().Add(*BvLogV2::g_error, "Entry: Undefined names no mode, nothing is started");
            return nullptr;
        }
    }

    std::unique_ptr<Utils::IVirtualDestroy> VMwareExec()
    {
        const VMwareClientEntryPoint mode = ConfiguredEntryPoint();
        BvLogV2::Log& root = BvLogV2::RootNode();
        // Logged before the start, so the chosen mode is on the log even when starting it throws.
        root.Add(*BvLogV2::g_info, L"Entry: {}", Utils::LocaleStringToUnicode(mode.ToString()));
        try
        {
            return StartMode(mode);
        }
        catch (const Platform::ThreadStartError& e)
        {
            // Only a failed thread start becomes a null handle here; other exceptions go on to the
            // caller.
            root.Add(*BvLogV2::g_error, L"Entry: {} not started: {}", Utils::LocaleStringToUnicode(mode.ToString()),
                     e.getTextMessage());
            return nullptr;
        }
    }

    bool VMwareCorvaneBuild()
    {
        return false;
    }
}
