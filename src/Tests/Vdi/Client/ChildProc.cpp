#include "Tests/Vdi/Client/ChildProc.h"

#include <vector>

#include <QProcessEnvironment>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/LogInstance.h"
#include "Platform/ProcessExecution.h"
#include "Tests/DiagAppSetup.h"
#include "iCore/MsgThread.h"

namespace Tests::Vdi::Client
{
    ChildProc::ChildProc(iCore::MsgThread& thread, const ChildProcParams& params)
        : iCore::MsgObject(thread, static_cast<ThreadOwnershipMode>(params.m_ownership)),
          m_log(BvLogV2::RootNode(), "ChildProc")
    {
        if (params.m_stop)
        {
            BreakInTime(L"Exit by stop flag", ChildProcBreakMs());
            return;
        }
        std::vector<std::wstring> args;
        if (params.m_self)
            args = {L"/entry", L"VMwareTestProcExe", L"true"};
        m_child = Platform::ExecuteProcess(params.m_path, args, QProcessEnvironment::systemEnvironment()).m_process;
        if (!m_child)
        {
            m_log.Add(*BvLogV2::g_info, "Couldn't launch child process");
            getMsgThread().Break();
            return;
        }
        BreakInTime(L"Exit by timeout", ChildProcBreakMs());
    }

    void ChildProc::BreakInTime(const std::wstring& text, int ms)
    {
        PutFunctor([this, text]() {
            m_log.Add(*BvLogV2::g_info, text.c_str());
            getMsgThread().Break();
        }, ms, false);
    }

    int ChildProcBreakMs()
    {
        return DelaySetting("ChildProcBreakMs", 20000);
    }
}
