/*
 * Produces child processes that end while their parent still holds them. The parent's constructor
 * starts them one after another and keeps the handles in m_children; after that both roles only
 * idle in their message loops until a delayed Break. That Break lets the worker's owner return, so
 * a failed start has to break the loop as well.
 */
#include "Tests/Vdi/Client/ZombieProc.h"

#include <QProcessEnvironment>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/LogInstance.h"
#include "Platform/PlatformTime.h"
#include "Platform/ProcessExecution.h"
#include "Tests/DiagAppSetup.h"
#include "Utils/ExeName.h"
#include "iCore/MsgThread.h"

namespace Tests::Vdi::Client
{
    namespace
    {
        const int c_childCount = 2;
        const unsigned c_pauseAfterStartMs = 100;
    }

    ChildZmbProc::ChildZmbProc(iCore::MsgThread& thread, const ZmbProcParams&)
        : iCore::MsgObject(thread, OwnedByThread), m_log(BvLogV2::RootNode(), "ChildProc")
    {
        RunDelayed([this]() { getMsgThread().Break(); }, ZombieChildBreakMs(), false);
    }

    ParentZmbProc::ParentZmbProc(iCore::MsgThread& thread, const ZmbProcParams&)
        : iCore::MsgObject(thread, OwnedByThread), m_log(BvLogV2::RootNode(), "ParentProc")
    {
        for (int i = 0; i < c_childCount; ++i)
        {
            if (!StartChild())
            {
                m_log.Add(*BvLogV2::g_info, "Couldn't launch child process");
                getMsgThread().Break();
                return;
            }
            Platform::ThreadSleep(c_pauseAfterStartMs);
        }
        // Counted from after the last pause, about 200 ms after the first start. With the default
        // delays the children end near 10 s and the parent near 15 s, which leaves some 5 s with
        // both children ended and still held.
        RunDelayed([this]() { getMsgThread().Break(); }, ZombieParentBreakMs(), false);
    }

    bool ParentZmbProc::StartChild()
    {
        const std::wstring exe = Utils::ExeName::Instance().GetExeName().wstring();
        const Platform::ExecuteProcessResult res = Platform::ExecuteProcess(
            exe, {L"/entry", L"TestProcExeZombie", L"true"}, QProcessEnvironment::systemEnvironment());
        if (!res.m_process)
            return false;
        m_children.push_back(res.m_process);
        return true;
    }

    int ZombieParentBreakMs()
    {
        return DelaySetting("ZombieParentBreakMs", 15000);
    }

    int ZombieChildBreakMs()
    {
        return DelaySetting("ZombieChildBreakMs", 10000);
    }
}
