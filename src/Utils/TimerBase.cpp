/*
 * Arms, polls and stops one interval measured on the tick source that GetTicks supplies.
 */
#include "Utils/TimerBase.h"

#include "Platform/PlatformTime.h"

namespace Utils
{
    void TimerBase::Stop()
    {
        m_autoRestart = false;
        m_start = 0;
        m_interval = 0;
    }

    void TimerBase::Set(unsigned int interval, bool autoRestart)
    {
        m_interval = interval;
        m_autoRestart = autoRestart;
        m_start = GetTicks();
    }

    bool TimerBase::TimeOut()
    {
        if (m_interval == 0)
            return false;
        if (Get() < m_interval)
            return false;
        if (m_autoRestart)
            m_start = GetTicks();
        else
            Stop();
        return true;
    }

    void TimerBase::Sleep(unsigned int ms)
    {
        Wait(ms);
    }

    void TimerBase::Wait(unsigned int ms)
    {
        // An interval of 0 means stopped: TimeOut would stay false and the loop below would not
        // end.
        if (ms == 0)
            return;
        // Uses the timer's own interval, so one armed earlier is lost and the timer is stopped on
        // return.
        Set(ms, false);
        while (!TimeOut())
        {
        }
    }

    void TimerTicks::Sleep(unsigned int ms) { Platform::ThreadSleep(ms); }

    unsigned int TimerTicks::GetTicks() const { return Platform::GetSystemTickCount(); }
}
