#include "VMware/Client/VMwareExec.h"

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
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

    std::unique_ptr<Utils::IVirtualDestroy> VMwareExec()
    {
        const VMwareClientEntryPoint mode = ConfiguredEntryPoint();
        BvLogV2::Log& root = BvLogV2::RootNode();
        root.Add(*BvLogV2::g_info, L"Entry: {}", Utils::LocaleStringToUnicode(mode.ToString()));
        switch (mode.Value())
        {
        case VMwareClientEntryPoint::StartVdiRuvirIzediz:
            return VdiCommon::PluginBridge::StartBridge();
        case VMwareClientEntryPoint::VMwareEchoTest:
            return Tests::VMware::Client::CreateEchoServer();
        case VMwareClientEntryPoint::Undefined:
            break;
        }
        root.Add(*BvLogV2::g_error, "Entry: Undefined names no mode, nothing is started");
        return nullptr;
    }

    bool VMwareCorvaneBuild()
    {
        return false;
    }
}
