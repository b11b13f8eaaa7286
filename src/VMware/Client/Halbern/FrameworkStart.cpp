#include "VMware/Client/Halbern/FrameworkStart.h"

#include <new>

#include "AppUtils/LogAbnormalExit.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "QuorelAppSetup/AppSetupInstance.h"
#include "QuorelAppSetup/AppSetupParams.h"
#include "Utils/ExeName.h"
#include "VMware/Client/ChannelDriver.h"
#include "VMware/Client/Halbern/AppStart.h"
#include "VMware/Client/VMwareExec.h"
#include "VdiCommon/AppPath.h"

namespace VMware::Client
{
    namespace
    {
        // The set-up object (and with it the configuration) the client modes read.
        void EnsureSetup()
        {
            if (QuorelAppSetup::AppSetupInstanceInitialized())
                return;
            const QuorelAppSetup::AppSetupParams params(L"config.ini", L"", L"", AppUtils::QuorelAppMode::VdiModule,
                                                        QuorelAppSetup::VdiMode::VMware,
                                                        Utils::ExeName::Instance().GetExeName().parent_path());
            QuorelAppSetup::AppSetupInstanceSet(params);
        }

        // Never destroyed: its exit handle stays registered through every later exit, static
        // destruction included. Made in static storage, so what it holds stays reachable.
        void StartAbnormalExitRecorder()
        {
            alignas(AppUtils::LogAbnormalExit) static unsigned char g_storage[sizeof(AppUtils::LogAbnormalExit)];
            static const bool g_made = (new (g_storage) AppUtils::LogAbnormalExit("module_last_abnormal_exit.txt"), true);
            (void)g_made;
        }
    }

    bool StartFrameworkAndClient()
    {
        AddClientObject(AppStartWithAsyncDest(VdiCommon::AppPath::GetArgc(), VdiCommon::AppPath::GetArgv()));
        StartAbnormalExitRecorder();
        BvLogV2::RootNode().Add(*BvLogV2::g_info, L"CreateDriver, StartUp done for BV VMware plugin");

        // Still to come, in this order, each on the host's entry thread:
        //  - the set-up object: "config.ini", mode VdiModule, VDI mode VMware, the module's folder;
        //  - cleaning the crash-report folder (16 files, 20 MB) and "Clean path '{}' result: {}";
        //  - the crash hook, then "CreateDriver, Config instantiated.";
        //  - the log set-up from configuration (client object 2), then "CreateDriver, Log instantiated.";
        //  - "VMwareModuleShowConsole", then "CreateDriver, Driver accessible.".
        EnsureSetup();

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
