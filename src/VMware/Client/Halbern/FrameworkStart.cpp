#include "VMware/Client/Halbern/FrameworkStart.h"

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"
#include "VMware/Client/ChannelDriver.h"
#include "VMware/Client/VMwareExec.h"
#include "VdiCommon/AppPath.h"

namespace VMware::Client
{
    namespace
    {
        // The module's path as the command line, the delayed initialisers and config.ini beside
        // the module.
        void StartFramework()
        {
            if (!Utils::ExeName::IsInited())
                Utils::ExeName::Init(VdiCommon::AppPath::GetArgc(), VdiCommon::AppPath::GetArgv(), "{", "}");
            if (!Utils::DelayInitHost::Inst().InitDone())
                Utils::DelayInitHost::Inst().DoInit();
            if (AppUtils::AppConfigInstanceInitialized())
                return;
            AppUtils::AppConfigParams params;
            params.m_defaultFolder = Utils::ExeName::Instance().GetExeName().parent_path();
            AppUtils::AppConfigInstanceSet(params);
        }
    }

    bool StartFrameworkAndClient()
    {
        StartFramework();
        // The last client object: the mode the configuration selects.
        std::unique_ptr<Utils::IVirtualDestroy> mode = VMwareExec();
        if (!mode)
        {
            BvLogV2::RootNode().Add(*BvLogV2::g_error, "CreateDriver, no client mode started");
            return false;
        }
        AddClientObject(std::move(mode));
        return true;
    }
}
