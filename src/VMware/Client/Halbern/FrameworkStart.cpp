/*
 * Takes the plug-in from an existing channel driver to a running client mode in one pass on the
 * calling thread. The steps lean on each other: the application start records the module path, the
 * setup derives its folder from that path, and the setup's paths then serve the report clean-up
 * and the log. Whatever must outlive the function is handed to AddClientObject as soon as it
 * exists, so an exception in a later step leaves the earlier objects registered there.
 */
#include "VMware/Client/Halbern/FrameworkStart.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/optional/optional.hpp>

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "AppUtils/Base/AppPaths.h"
#include "AppUtils/FilesCleaner.h"
#include "AppUtils/LogAbnormalExit.h"
#include "AppUtils/ResourcesRouterSeam.h"
#include "AppUtils/SetupLogFromConfig.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "Platform/PlatformExit.h"
#include "QuorelAppSetup/AppSetup.h"
#include "QuorelAppSetup/AppSetupInstance.h"
#include "QuorelAppSetup/AppSetupParams.h"
#include "Utils/ExeName.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"
#include "VMware/Client/ChannelDriver.h"
#include "VMware/Client/Halbern/AppStart.h"
#include "VMware/Client/VMwareExec.h"
#include "VdiCommon/AppPath.h"
#include "VdiCommon/CrashHookSetup.h"

namespace VMware::Client
{
    namespace
    {
        // Crash reports kept from earlier runs.
        constexpr std::uint32_t c_crashReportsKept = 16;
        constexpr std::uint32_t c_crashReportsMaxMb = 20;

        void Note(const std::wstring& text)
        {
            BvLogV2::RootNode().Add(*BvLogV2::g_info, text.c_str());
        }

        // Never destroyed: its exit handle stays registered through every later exit, static
        // destruction included. Made in static storage, so what it holds stays reachable.
        void StartAbnormalExitRecorder()
        {
            // A raw byte array has no destructor to run at exit, which is what keeps the recorder
            // alive; alignas is needed because bytes alone would not guarantee the alignment of
            // the object built in them.
            alignas(AppUtils::LogAbnormalExit) static unsigned char g_storage[sizeof(AppUtils::LogAbnormalExit)];
            // The static flag makes the placement new run once, however often or from however many
            // threads the function is called. The comma expression drops the pointer and yields
            // true. If the constructor raises, the flag stays unset and the next call tries again.
            static const bool g_made = (new (g_storage) AppUtils::LogAbnormalExit("module_last_abnormal_exit.txt"), true);
            (void)g_made;
        }

        // The configuration (config.ini beside the module), the resource roots and the VDI
        // module's folders.
        const QuorelAppSetup::AppSetup& SetUpApplication()
        {
            // A setup that already exists is returned as it is; the parameters below then play no
            // part.
            if (QuorelAppSetup::AppSetupInstanceInitialized())
                return QuorelAppSetup::AppSetupInstance();
            AppUtils::InstallResourcesRouterSeam();
            // Valid only after AppStartWithAsyncDest has recorded the path: "/a/b/module" gives
            // "/a/b", the folder where config.ini is expected.
            const boost::filesystem::path moduleFolder = Utils::ExeName::Instance().GetExeName().parent_path();
            const QuorelAppSetup::AppSetupParams params(L"config.ini", L"", L"", AppUtils::QuorelAppMode::VdiModule,
                                                        QuorelAppSetup::VdiMode::VMware, moduleFolder);
            return QuorelAppSetup::AppSetupInstanceSet(params);
        }

        // A folder that cannot be listed is only logged: the start goes on, as with the log folder.
        void CleanCrashReports(const AppUtils::AppPaths& paths)
        {
            AppUtils::CleanFilesData data;
            data.m_dirPath = paths.ReportPath();
            data.m_remainFilesCnt = c_crashReportsKept;
            data.m_maxFilesSizeMb = c_crashReportsMaxMb;
            // Converted once, ahead of the try block, because both the success line and the
            // failure line print it and both use wide formats.
            const std::wstring folder = Utils::Utf8ToWstring(data.m_dirPath.string());
            try
            {
                const std::int32_t removed = AppUtils::CleanFiles(data);
                BvLogV2::RootNode().Add(*BvLogV2::g_info, L"Clean path '{}' result: {}", folder, removed);
            }
            catch (const std::exception& e)
            {
                BvLogV2::RootNode().Add(*BvLogV2::g_logError, L"Clean path '{}' failed: {}", folder,
                                        Utils::Utf8ToWstring(e.what()));
            }
        }

        // A value that is no boolean word raises BadLexicalCast.
        void ApplyShowConsole(const AppUtils::AppConfig& config)
        {
            // A missing key leaves the console closed. Nothing here catches a bad value, so it
            // ends StartFrameworkAndClient before the client mode is started.
            const boost::optional<std::string> raw = config.GetRawValue("VMwareModuleShowConsole");
            if (raw && LexicalCast<bool>(*raw))
                Platform::ShowConsolWindow();
        }
    }

    bool StartFrameworkAndClient()
    {
        // Client object 1. With the hooks in place from here on, exceptions raised and Qt messages
        // sent by the later steps reach the log.
        AddClientObject(AppStartWithAsyncDest(VdiCommon::AppPath::GetArgc(), VdiCommon::AppPath::GetArgv()));
        StartAbnormalExitRecorder();
        Note(L"CreateDriver, StartUp done for BV VMware plugin");

        const QuorelAppSetup::AppSetup& setup = SetUpApplication();
        CleanCrashReports(setup.Paths());
        VdiCommon::InstallCrashHook();
        Note(L"CreateDriver, Config instantiated.");

        const AppUtils::AppConfig& config = AppUtils::AppConfigInstance();
        // Client object 2. The log set-up's result is moved into a heap object so that it can be
        // kept beside the other handles instead of ending with this statement.
        AddClientObject(std::make_unique<AppUtils::LogSetupInfo>(AppUtils::SetupLogFromConfig(config, setup.Paths())));
        Note(L"CreateDriver, Log instantiated.");

        ApplyShowConsole(config);
        Note(L"CreateDriver, Driver accessible.");

        // Last: the client mode the configuration selects, as client object 3.
        std::unique_ptr<Utils::IVirtualDestroy> mode = VMwareExec();
        // Without a mode the start counts as failed, but nothing is undone here: objects 1 and 2
        // stay registered, and no null handle is added.
        if (!mode)
        {
            BvLogV2::RootNode().Add(*BvLogV2::g_error, "CreateDriver, no client mode started");
            return false;
        }
        AddClientObject(std::move(mode));
        return true;
    }
}
