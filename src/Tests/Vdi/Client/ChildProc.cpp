/*
 * Starts one child process, or plays that child, and then keeps the worker's message loop running
 * for a fixed delay. The constructor does all the work, and each way through it ends in a Break,
 * scheduled or immediate, because the worker's owner waits without limit for the loop to end.
 */
#include "Tests/Vdi/Client/ChildProc.h"

#include <iostream>
#include <vector>

#include <QProcessEnvironment>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/LogInstance.h"
#include "Platform/ProcessExecution.h"
#include "Tests/DiagAppSetup.h"
#include "Utils/StringUtils.h"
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
        // A given file gets no arguments. The running executable needs these: "true" sets m_stop
        // in the new process, which keeps it from starting a child in turn.
        if (params.m_self)
            args = {L"/entry", L"VMwareTestProcExe", L"true"};
        const Platform::ExecuteProcessResult started =
            Platform::ExecuteProcess(params.m_path, args, QProcessEnvironment::systemEnvironment());
        m_child = started.m_process;
        if (!m_child)
        {
            m_log.Add(*BvLogV2::g_info, "Couldn't launch child process");
            std::cout << "VMwareTestProcExe: couldn't launch " << Utils::UnicodeToLocaleString(params.m_path) << ": "
                      << Utils::UnicodeToLocaleString(started.m_error) << std::endl;
            // Set before the break, since the entry reads the flag as soon as the worker has
            // ended.
            if (params.m_launchFailed)
                *params.m_launchFailed = true;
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
