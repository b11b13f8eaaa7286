#include "Platform/MacImpl/ProcessList.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <fmt/format.h>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/MacImpl/KQueue.h"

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
    struct kevent change;
    EV_SET(&change, static_cast<std::uintptr_t>(p->m_pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, p);
    // A process that had ended already cannot be watched: it is dead from the start.
    if (kevent(m_kq, &change, 1, nullptr, 0, nullptr) < 0 && errno == ESRCH)
        p->m_dead = true;
}

void ProcessMac::ProcessTerminateQueue::Remove(ProcessMac* p)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ESS_ASSERT(p->m_pid != 0);
    struct kevent change;
    EV_SET(&change, static_cast<std::uintptr_t>(p->m_pid), EVFILT_PROC, EV_DELETE, NOTE_EXIT, 0, p);
    kevent(m_kq, &change, 1, nullptr, 0, nullptr);  // already gone once its exit was collected
}

bool ProcessMac::ProcessTerminateQueue::Test(ProcessMac* p)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (p->m_dead)
        return true;
    struct kevent kev;
    const std::timespec noWait{0, 0};
    if (kevent(m_kq, nullptr, 0, &kev, 1, &noWait) == 1)
    {
        auto* ep = static_cast<ProcessMac*>(kev.udata);
        ESS_ASSERT(static_cast<std::uintptr_t>(ep->m_pid) == kev.ident);
        ep->m_dead = true;
    }
    return p->m_dead;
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
