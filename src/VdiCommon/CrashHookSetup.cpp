/*
 * Gathers configuration switches and set-up paths into one parameter block for the crash reporter,
 * after two early exits; it keeps no state of its own, so the reporter's answer to IsHookSet is
 * what stops a second installation.
 */
#include "VdiCommon/CrashHookSetup.h"

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "AppUtils/Base/AppPaths.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "CrashReporter/CrHook.h"
#include "CrashReporter/CrUtils.h"
#include "QuorelAppSetup/AppSetup.h"
#include "QuorelAppSetup/AppSetupInstance.h"

namespace VdiCommon
{
    void InstallCrashHook()
    {
        BvLogV2::Log& root = BvLogV2::RootNode();
        // Asked before the configuration and set-up are fetched: a call that finds a hook in place
        // needs neither and leaves that hook's parameters alone.
        if (CrashReporter::IsHookSet())
        {
            root.Add(*BvLogV2::g_info, L"InstallCrashHook: crash hook is already setup");
            return;
        }
        const AppUtils::AppConfig& config = AppUtils::AppConfigInstance();
        if (!config.m_vdiCrashHookEnabled.Value())
        {
            root.Add(*BvLogV2::g_info, L"InstallCrashHook: crash hook is disabled by config");
            return;
        }

        const QuorelAppSetup::AppSetup& setup = QuorelAppSetup::AppSetupInstance();
        const AppUtils::AppPaths& paths = setup.Paths();
        // Only VdiModuleCorvane selects the Corvane report folder; any other mode, even one that
        // is not a VDI mode, gets VdiAppReportPath.
        const bool corvane = setup.Params().m_appMode == AppUtils::QuorelAppMode::VdiModuleCorvane;

        CrashReporter::HookParams params;
        params.m_leading = false;
        params.m_reportFolder =
            CrashReporter::CrUtils::GetVersionedPath(corvane ? paths.VdiCorvaneAppReportPath() : paths.VdiAppReportPath());
        params.m_fullDump = config.m_fullCrashDump.Value();
        params.m_crashCount = 0;
        params.m_noOsDialog = false;
        params.m_mode = CrashReporter::WinHookMode::Internal;
        CrashReporter::InstallHook(params);
        root.Add(*BvLogV2::g_info, L"InstallCrashHook: installed");
    }
}
