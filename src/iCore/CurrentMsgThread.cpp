#include "iCore/CurrentMsgThread.h"

#include "ESS/ErrorsSubsystem.h"

namespace
{
    // One entry per OS thread, reachable only from that thread: no lock, and a query from a plain
    // thread creates nothing.
    thread_local iCore::MsgThread* t_current = nullptr;

    void Register(iCore::MsgThread& thread)
    {
        if (t_current != nullptr)
            ESS_HALT("m_map[id] == 0");
        t_current = &thread;
    }

    void Unregister()
    {
        if (t_current == nullptr)
            ESS_HALT("i != m_map.end()");
        t_current = nullptr;
    }
}

iCore::MsgThreadTracker::MsgThreadTracker(MsgThread& thread) { Register(thread); }

iCore::MsgThreadTracker::~MsgThreadTracker() { Unregister(); }

iCore::MsgThread* iCore::CurrentMsgThreadPtr() { return t_current; }

iCore::MsgThread& iCore::CurrentMsgThread()
{
    MsgThread* p = CurrentMsgThreadPtr();
    ESS_ASSERT(p);
    return *p;
}
