// The entry modes "VMwareTestProcExe" and "TestProcExeZombie": child processes started from a
// worker message thread (see ChildProc.h and ZombieProc.h). Both set the framework up as the
// Corvane VDI module first and return 0 once their worker has ended.
//
//   VMwareTestProcExe [true | <path>]   no argument or "true"-like: the running executable, in the
//                                       child role with "true"; else the file at the path
//   TestProcExeZombie [true]            "true"-like: the child role; else the parent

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
#include "Utils/ExeName.h"
#include "Utils/FileUtils.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"

namespace Tests::Vdi::Client
{
    namespace
    {
        // The common start: the set-up, and the first argument as a boolean (false when it is
        // none or no boolean word).
        bool CommonStart(const Utils::ArgStringList& args)
        {
            SetupAsVdiModule(AppUtils::QuorelAppMode::VdiModuleCorvane);
            SetupLogAsVdiModule();
            if (args.empty())
                return false;
            BvLogV2::RootNode().Add(*BvLogV2::g_info, "FirstArg: {}", args[0]);
            return LexicalCast<bool>(args[0], boost::optional<bool>(false));
        }

        int Entry(const Utils::ArgStringList& args)
        {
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
                return 0;
            }
            X<ChildProc, ChildProcParams> worker(params);
            return 0;
        }

        int EntryZombie(const Utils::ArgStringList& args)
        {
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
