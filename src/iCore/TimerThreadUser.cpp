/*
 * Detects a message that runs too long by watching whether a counter stands still between watchdog
 * passes; 0 means idle, and any change restarts the measurement.
 */
#include "iCore/TimerThreadUser.h"

#include <cstdint>

#include "iCore/TimerThread.h"

int iCore::GetMaxMessageTimeMs() { return 0; }

iCore::TimerThreadUser::TimerThreadUser(int maxMsgTimeMs) : m_maxMsgTimeMs(maxMsgTimeMs), m_watched(maxMsgTimeMs > 0)
{
    // If this raises, the destructor does not run, so a user that was never listed is not
    // detached.
    m_pTimerThread = TimerThread::AttachUser(this);
    m_pCurrentMsg.store(nullptr);
    m_msgCounter.AtomicStore(0);
}

iCore::TimerThreadUser::~TimerThreadUser()
{
    TimerThread::DetachUser(this);
}

bool iCore::TimerThreadUser::MsgFreeze(Platform::dword now, std::string& text)
{
    if (m_maxMsgTimeMs <= 0)
        return false;
    const int counter = m_msgCounter.AtomicLoad();
    if (counter == 0)
    {
        m_lastCounter = 0;
        return false;
    }
    if (counter != m_lastCounter)
    {
        m_lastCounter = counter;
        m_counterSinceTick = now;
        return false;
    }
    // With a limit of 3000 and the counter first seen at 10000, a pass at 13000 still accepts it
    // and one at 14000 reports it.
    if (static_cast<std::int32_t>(now - m_counterSinceTick) <= m_maxMsgTimeMs)
        return false;
    // Switches the check off for this user, so a freeze is reported once.
    m_maxMsgTimeMs = -1;
    const MsgBase::TypeNameFn name = m_currentMsgName.load(std::memory_order_relaxed);
    // The name is null if the message ended after the counter was read.
    text = name != nullptr ? name() : std::string();
    return true;
}

void iCore::TimerThreadUser::ResetWatch(Platform::dword now)
{
    // A running message has a non-zero counter, so the next check sees a change and starts timing
    // from there.
    m_lastCounter = 0;
    m_counterSinceTick = now;
}
