#include "Platform/MacImpl/ProcessList.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include <fmt/format.h>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/MacImpl/KQueue.h"
#include "Utils/DebugLogFile.h"

using MacSpec::ProcessMac;

ProcessMac::ProcessTerminateQueue::ProcessTerminateQueue() : m_kq(kqueue())
{
    if (m_kq >= 0)
        return;
    const int err = errno;
    ESS_THROW(ESS::Exception, fmt::format("kqueue creation failed : #{}, {}", err, std::strerror(err)));
}

ProcessMac::ProcessTerminateQueue::~ProcessTerminateQueue() { close(m_kq); }

void ProcessMac::ProcessTerminateQueue::Add(ProcessMac* p)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ESS_ASSERT(p->m_pid != 0);
    Register(p);
}

void ProcessMac::ProcessTerminateQueue::Register(ProcessMac* p)
{
    // A registration whose process has ended has its exit event waiting: collecting the waiting
    // events ends it, so a process that took the id since gets a registration of its own.
    while (m_watchers.count(p->m_pid) != 0 && CollectOne())
    {
    }
    const auto it = m_watchers.find(p->m_pid);
    if (it != m_watchers.end())
    {
        it->second.push_back(p);  // the process's registration is shared
        p->m_watch = Watch::Watched;
        return;
    }
    struct kevent change;
    EV_SET(&change, static_cast<std::uintptr_t>(p->m_pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
    if (kevent(m_kq, &change, 1, nullptr, 0, nullptr) == 0)
    {
        m_watchers[p->m_pid].push_back(p);
        p->m_watch = Watch::Watched;
        return;
    }
    const int err = errno;
    // A process that had ended already cannot be watched: it is dead from the start.
    if (err == ESRCH)
    {
        p->m_watch = Watch::Dead;
        return;
    }
    if (!p->m_refusalLogged)
        Utils::DebugLogFile::Write(fmt::format("Process watch refused, pid {}: #{}, {}", p->m_pid, err,
                                               std::strerror(err)), true);
    p->m_refusalLogged = true;
    p->m_watch = Watch::Refused;
}

void ProcessMac::ProcessTerminateQueue::Remove(ProcessMac* p)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ESS_ASSERT(p->m_pid != 0);
    const auto it = m_watchers.find(p->m_pid);
    if (it == m_watchers.end())
        return;  // dead (its exit was collected) or never watched
    std::vector<ProcessMac*>& list = it->second;
    const auto mine = std::find(list.begin(), list.end(), p);
    if (mine == list.end())
        return;  // a watcher of an earlier process of the same id
    list.erase(mine);
    if (!list.empty())
        return;
    m_watchers.erase(it);
    struct kevent change;
    EV_SET(&change, static_cast<std::uintptr_t>(p->m_pid), EVFILT_PROC, EV_DELETE, NOTE_EXIT, 0, nullptr);
    kevent(m_kq, &change, 1, nullptr, 0, nullptr);
}

bool ProcessMac::ProcessTerminateQueue::CollectOne()
{
    struct kevent kev;
    const std::timespec noWait{0, 0};
    if (kevent(m_kq, nullptr, 0, &kev, 1, &noWait) != 1)
        return false;
    if ((kev.flags & EV_ERROR) != 0)
        return true;
    const auto it = m_watchers.find(static_cast<pid_t>(kev.ident));
    if (it == m_watchers.end())
        return true;
    for (ProcessMac* ep : it->second)
    {
        ESS_ASSERT(static_cast<std::uintptr_t>(ep->m_pid) == kev.ident);
        ep->m_watch = Watch::Dead;
    }
    m_watchers.erase(it);  // the one-shot registration is gone with its event
    return true;
}

bool ProcessMac::ProcessTerminateQueue::Test(ProcessMac* p)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (p->m_watch == Watch::Refused)
        Register(p);
    if (p->m_watch == Watch::Refused && kill(p->m_pid, 0) != 0 && errno == ESRCH)
        p->m_watch = Watch::Dead;  // still refused: the process id is gone
    if (p->m_watch == Watch::Dead)
        return true;
    CollectOne();
    return p->m_watch == Watch::Dead;
}

bool ProcessMac::ProcessTerminateQueue::Watched(const ProcessMac* p)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return p->m_watch == Watch::Watched;
}

ProcessMac::ProcessTerminateQueue& ProcessMac::Queue()
{
    static ProcessTerminateQueue g_queue;
    return g_queue;
}

ProcessMac::ProcessMac(pid_t pid) : m_pid(pid)
{
    const bool p = pid != 0;
    ESS_ASSERT(p);
    Queue().Add(this);
}

ProcessMac::~ProcessMac() { Queue().Remove(this); }

bool ProcessMac::IsDead() { return Queue().Test(this); }

bool ProcessMac::Watched() const { return Queue().Watched(this); }
