/*
 * Makes the process crash on purpose, in a chosen way and on a chosen thread, with the crash hook
 * in place to report it. CrasherEntry first has the arguments checked and returns before any
 * set-up if they are wrong. The application set-up then has to precede the hook, because the
 * hook's report folder is derived from the set-up's paths. Only after that is the Crasher built
 * and told to fail.
 */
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

        // The arguments, read before anything is set up: the help after a missing or surplus one, a
        // line naming one that is no crash type or names no thread the entry will have.
        bool ReadArguments(const Utils::ArgStringList& args, CrashType& kind)
        {
            const Utils::EntryArgs in("CrasherEntry", args, std::cout);
            if (!in.CountIn(1, {"crash_type", "thread_name"}))
            {
                PrintLine("Extra args: crash_type [thread_name]");
                PrintLine("");
                PrintLine(Crasher::Info({Crasher::c_msgThreadName}));
                return false;
            }
            if (!kind.FromString(args[0], false))
                return in.Refuse(0, "crash_type", "is no crash type");
            // The message thread's name is accepted separately from the fixed selectors, since the
            // thread itself is only added later, in CrasherEntry.
            if (args.size() > 1 && !Crasher::IsFixedSelector(args[1]) && args[1] != Crasher::c_msgThreadName)
                return in.Refuse(1, "thread_name", "names no thread");
            return true;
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
        CrashType kind;
        if (!ReadArguments(args, kind))
            return Utils::EntryArgs::c_badArguments;

        Tests::SetupAsVdiModule(AppUtils::QuorelAppMode::VdiModule);
        if (!IntallCrashReporter())
            ESS_HALT("IntallCrashReporter()");

        Crasher crasher;
        // Added before the crash whatever the selector is, so that a selector naming this thread
        // finds it.
        crasher.AddMsgThread();
        // Without a second argument the selector is empty; ReadArguments lets that through, as it
        // checks a thread name only when one was given.
        const std::string selector = args.size() > 1 ? args[1] : std::string();
        crasher.Crash(selector, kind);
        return 0;
    }
}
