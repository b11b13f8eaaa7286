// The entry modes "VMwareTestProcExe" and "TestProcExeZombie": child processes started from a
// worker message thread (see ChildProc.h and ZombieProc.h). Both set the framework up as the
// Corvane VDI module first and return once their worker has ended: 0, but 1 for
// "VMwareTestProcExe" when there is no file at the path ("VMwareTestProcExe: no file at <path>")
// or the child could not be started (ChildProc.h); each says so on the standard output. An
// argument the mode cannot read, or more than one, is refused before anything is set up (a line
// naming it, Utils/EntryArgs.h, and -1).
//
//   VMwareTestProcExe [true | <path>]   no argument or "true"-like: the running executable, in the
//                                       child role with "true"; else the file at the path (an
//                                       empty one is refused)
//   TestProcExeZombie [true]            "true"-like: the child role; without an argument the
//                                       parent; any other word is refused

#include <atomic>
#include <iostream>
#include <memory>

#include <boost/optional.hpp>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "Tests/DiagAppSetup.h"
#include "Tests/Vdi/Client/ChildProc.h"
#include "Tests/Vdi/Client/WorkerProc.h"
#include "Tests/Vdi/Client/ZombieProc.h"
#include "Utils/AppEntry.h"
#include "Utils/ArgStringList.h"
#include "Utils/EntryArgs.h"
#include "Utils/ExeName.h"
#include "Utils/FileUtils.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"

namespace Tests::Vdi::Client
{
    namespace
    {
        const int c_testFailed = 1;

        // The common start: the set-up, and the first argument as a boolean (false when it is
        // none or no boolean word).
        bool CommonStart(const Utils::ArgStringList& args)
        {
            SetupAsVdiModule(AppUtils::QuorelAppMode::VdiModuleCorvane);
            SetupLogAsVdiModule();
            if (args.empty())
                return false;
            BvLogV2::RootNode().Add(*BvLogV2::g_info, "FirstArg: {}", args[0]);
            return Utils::BoolFromStr(args[0]).value_or(false);
        }

        int Entry(const Utils::ArgStringList& args)
        {
            const Utils::EntryArgs in("VMwareTestProcExe", args, std::cout);
            if (!in.CountIn(0, {"true|path"}) ||
                (!args.empty() && args[0].empty() && !in.Refuse(0, "true|path", "is empty: neither true nor a path")))
                return Utils::EntryArgs::c_badArguments;
            const bool firstArg = CommonStart(args);
            ChildProcParams params;
            params.m_stop = firstArg;
            if (!args.empty() && !firstArg)
                params.m_path = Utils::LocaleStringToUnicode(args[0]);
            if (params.m_path.empty())
            {
                params.m_self = true;
                params.m_path = Utils::ExeName::Instance().GetExeName().wstring();
            }
            if (!Utils::PathExists(params.m_path))
            {
                BvLogV2::RootNode().Add(*BvLogV2::g_info, L"Exit because path is incorrect: {}", params.m_path);
                std::cout << "VMwareTestProcExe: no file at " << Utils::UnicodeToLocaleString(params.m_path) << std::endl;
                return c_testFailed;
            }
            params.m_launchFailed = std::make_shared<std::atomic<bool>>(false);
            {
                X<ChildProc, ChildProcParams> worker(params);
            }
            return *params.m_launchFailed ? c_testFailed : 0;
        }

        int EntryZombie(const Utils::ArgStringList& args)
        {
            const Utils::EntryArgs in("TestProcExeZombie", args, std::cout);
            if (!in.CountIn(0, {"child"}) ||
                (!args.empty() && Utils::BoolFromStr(args[0]) != true &&
                 !in.Refuse(0, "child", "is not true (1, true, T): the parent runs without an argument")))
                return Utils::EntryArgs::c_badArguments;
            if (CommonStart(args))
                X<ChildZmbProc, ZmbProcParams> worker{ZmbProcParams()};
            else
                X<ParentZmbProc, ZmbProcParams> worker{ZmbProcParams()};
            return 0;
        }
    }

    const Utils::AppEntryItem g_vmwareTestProcExe("VMwareTestProcExe", &Entry, false);
    const Utils::AppEntryItem g_vmwareTestProcExe2("TestProcExeZombie", &EntryZombie, false);
}
