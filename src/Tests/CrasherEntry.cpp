#include "Tests/CrasherEntry.h"

#include <iostream>
#include <string>

#include "AppUtils/Base/AppPaths.h"
#include "CrashReporter/CrHook.h"
#include "CrashReporter/CrUtils.h"
#include "CrashReporterTestUtils/Crasher.h"
#include "ESS/ErrorsSubsystem.h"
#include "QuorelAppSetup/AppSetup.h"
#include "QuorelAppSetup/AppSetupInstance.h"
#include "Tests/DiagAppSetup.h"
#include "Utils/AppEntry.h"
#include "Utils/ArgStringList.h"

namespace CrashReporterTestUtils
{
    namespace
    {
        void PrintLine(const std::string& text)
        {
            std::cout << text << std::endl;
        }

        const Utils::AppEntryItem g_entry("CrasherEntry", &CrasherEntry, true);
    }

    bool IntallCrashReporter()
    {
        const AppUtils::AppPaths& paths = QuorelAppSetup::AppSetupInstance().Paths();
        CrashReporter::HookParams params;
        params.m_leading = false;
        params.m_reportFolder = CrashReporter::CrUtils::GetVersionedPath(paths.MainAppReportPath());
        params.m_fullDump = false;
        params.m_crashCount = 0;
        params.m_noOsDialog = false;
        params.m_mode = CrashReporter::WinHookMode::Procdump;
        CrashReporter::InstallHook(params);
        return true;
    }

    int CrasherEntry(const Utils::ArgStringList& args)
    {
        Tests::SetupAsVdiModule(AppUtils::QuorelAppMode::VdiModule);
        if (!IntallCrashReporter())
            ESS_HALT("IntallCrashReporter()");

        Crasher crasher;
        crasher.AddMsgThread();
        if (args.empty() || args.size() > 2)
        {
            PrintLine("Extra args: crash_type [thread_name]");
            PrintLine("");
            PrintLine(crasher.Info());
            return -1;
        }

        CrashType kind;
        kind.FromString(args[0], true);
        const std::string selector = args.size() > 1 ? args[1] : std::string();
        crasher.Crash(selector, kind);
        return 0;
    }
}
