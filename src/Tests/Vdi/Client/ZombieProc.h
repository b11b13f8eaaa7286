#pragma once
// The two roles of "TestProcExeZombie" on their worker threads. The parent starts the running
// executable twice in the child role ("/entry TestProcExeZombie true", 100 ms apart) and breaks
// its thread after its delay; it never waits for its children, which end first and stay behind as
// ended, unreaped processes until the parent's object (holding their handles) goes with its
// thread. A child breaks its thread after its own, shorter delay. Each lives on, and is owned by,
// its worker thread.

#include <vector>

#include <boost/shared_ptr.hpp>

#include "BvLogV2/Log.h"
#include "iCore/MsgObject.h"

namespace Platform { class IProcExec; }

namespace Tests::Vdi::Client
{
    struct ZmbProcParams
    {
    };

    class ChildZmbProc : public iCore::MsgObject
    {
    public:
        ChildZmbProc(iCore::MsgThread& thread, const ZmbProcParams& params);

    private:
        BvLogV2::Log m_log;
    };

    class ParentZmbProc : public iCore::MsgObject
    {
    public:
        ParentZmbProc(iCore::MsgThread& thread, const ZmbProcParams& params);

    private:
        bool StartChild();

        BvLogV2::Log m_log;
        std::vector<boost::shared_ptr<Platform::IProcExec>> m_children;
    };

    // config.ini's "ZombieParentBreakMs" (default 15000) and "ZombieChildBreakMs" (default 10000).
    int ZombieParentBreakMs();
    int ZombieChildBreakMs();
}
