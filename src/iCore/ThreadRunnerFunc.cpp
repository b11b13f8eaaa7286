/*
 * Brackets the life of a message thread with a host thread and three events: started, stop and
 * ended. Start() launches the host and waits for the started event; run() builds the message
 * thread, executes the start-up function on it, signals started and then sleeps until stop.
 * JoinThreadWithin signals stop and waits for ended, and the destructor finally joins the host
 * itself.
 */
#include "iCore/ThreadRunnerFunc.h"

#include <memory>

#include <boost/make_shared.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/ThreadStartError.h"
#include "Utils/FuncRAII.h"
#include "Utils/ThreadSyncEvent.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

namespace
{
    constexpr Platform::dword c_noLimit = 0xFFFFFFFF;
}

void iCore::ThreadRunnerFunc::Start(bool* pCreationTimeout)
{
    if (pCreationTimeout != nullptr)
        *pCreationTimeout = false;
    const bool bound = !m_profile.waitFromAnyThread;
    m_startedEvent = boost::make_shared<Utils::ThreadSyncEvent>(bound);
    m_endedEvent = boost::make_shared<Utils::ThreadSyncEvent>(bound);
    // Made here, not by the host, so that a stop signalled after a start time-out is never lost.
    m_stopEvent = boost::make_shared<Utils::ThreadSyncEvent>(false);

    const Platform::dword startTimeout = Timeout(m_profile.startTimeoutMs, c_noLimit);
    if (const int error = StartThread(m_profile.priority); error != 0)
    {
        m_stopEvent->Abandon();
        m_endedEvent->Abandon();
        m_startedEvent->Abandon();
        Platform::RaiseThreadStartError(HostName(), error);
    }
    // A failed start-up signals this event too; a non-empty m_startError tells the two outcomes
    // apart.
    if (m_startedEvent->Wait(startTimeout))
    {
        if (m_startError.empty())
            return;
        WaitThreadEnd();  // the host has given up: it returns at once
        m_stopEvent->Abandon();
        ESS_THROW(Platform::ThreadStartError, m_startError);
    }
    // With a flag supplied, the object stays constructed while the host is still starting up, and
    // it must later be joined like any other.
    if (pCreationTimeout == nullptr)
        ESS_HALT("Creation timeout");
    *pCreationTimeout = true;
}

iCore::ThreadRunnerFunc::~ThreadRunnerFunc()
{
    if (!m_threadJoined)
        ESS_ASSERT(JoinThread() && "Run timeout");
    WaitThreadEnd();
}

void iCore::ThreadRunnerFunc::run()
{
    std::unique_ptr<MsgThread> made;
    try
    {
        made = std::make_unique<MsgThread>(m_profile.name, m_profile.priority, true, MsgThreadModelStrict, 0);
    }
    catch (const Platform::ThreadStartError& e)
    {
        m_startError = e.getTextMessage();
        GiveUp();
        return;
    }
    MsgThread& thread = *made;
    // Blocks the host until the function has returned on the message thread, so m_startError is
    // complete before it is tested below.
    MsgThreadFnBlocked(thread, [this, &thread]() {
        try
        {
            m_fn(thread);
        }
        catch (const Platform::ThreadStartError& e)
        {
            m_startError = e.getTextMessage();
        }
    });
    if (!m_startError.empty())
    {
        thread.BreakAndWait();  // what the start-up made on the thread goes with its loop
        made.reset();
        GiveUp();
        return;
    }
    Utils::ThreadSyncEvent::Ready(m_startedEvent);
    m_stopEvent->Wait(c_noLimit);

    // Locals are destroyed in reverse order: this guard acts after the Break below but before the
    // message thread is deleted. The ended event therefore means that the loop is over, and only
    // joining the host also covers the deletion.
    Utils::FuncRAII ended([this, &thread]()
    {
        thread.Wait(-1, false);
        Utils::ThreadSyncEvent::Ready(m_endedEvent);
    });
    if (thread.IsRunning() && m_profile.noBreakOnStop == 0)
        thread.Break();
}

void iCore::ThreadRunnerFunc::GiveUp()
{
    // Ended first: a creator whose start time-out passed may still join it later.
    Utils::ThreadSyncEvent::Ready(m_endedEvent);
    Utils::ThreadSyncEvent::Ready(m_startedEvent);
}

bool iCore::ThreadRunnerFunc::JoinThread()
{
    // A stopTimeoutMs of 0 turns into no limit here, whereas 0 passed straight to JoinThreadWithin
    // waits no time.
    return JoinThreadWithin(Timeout(m_profile.stopTimeoutMs, c_noLimit));
}

bool iCore::ThreadRunnerFunc::JoinThreadWithin(Platform::dword limitMs)
{
    ESS_ASSERT(!m_threadJoined);
    Utils::ThreadSyncEvent::Ready(m_stopEvent);
    const bool ended = m_endedEvent->Wait(limitMs);
    // Set after a time-out as well, so that the destructor does not attempt a second join, which
    // would be fatal.
    m_threadJoined = true;
    if (!ended)
        LetThreadGo();  // it runs on by itself; this object stays for good
    return ended;
}

Platform::dword iCore::ThreadRunnerFunc::Timeout(int value, Platform::dword defaultValue)
{
    ESS_ASSERT(value >= 0);
    return value == 0 ? defaultValue : static_cast<Platform::dword>(value);
}
