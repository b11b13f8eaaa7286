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
#include "Utils/EntryArgs.h"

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

        const Utils::EntryArgs in("CrasherEntry", args, std::cout);
        CrashType kind;
        const std::string selector = args.size() > 1 ? args[1] : std::string();
        if (!kind.FromString(args[0], false))
        {
            in.Refuse(0, "crash_type", "is no crash type");
            return Utils::EntryArgs::c_badArguments;
        }
        if (!crasher.HasThread(selector))
        {
            in.Refuse(1, "thread_name", "names no thread");
            return Utils::EntryArgs::c_badArguments;
        }
        crasher.Crash(selector, kind);
        return 0;
    }
}
