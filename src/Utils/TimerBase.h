#pragma once
// A millisecond timer over a tick source that a derived class supplies.
//
// Get() is the ticks since the start tick, in unsigned 32-bit arithmetic, so it stays right across
// the wrap of the counter. Set() arms an interval (0 means stopped) with or without automatic
// restart; TimeOut() polls it: true once the interval has run out, after which a one-shot timer
// stops and an auto-restart timer counts the next period from that poll. Wait() and the base
// Sleep() poll the tick source in a tight loop without yielding. One thread uses a timer.
//
// TimerTicks is the system's timer: Platform::GetSystemTickCount() ticks, and a Sleep() that lets
// the thread sleep (its Wait() still polls).

#include "Utils/IBasicInterface.h"

namespace Utils
{
    class TimerBase : IBasicInterface
    {
    public:
        TimerBase() = default;
        ~TimerBase() override = default;

        void Init() { Stop(); }
        void Stop();
        unsigned int StartVal() const { return m_start; }
        void Reset() { m_start = GetTicks(); }
        unsigned int Get() const { return GetTicks() - m_start; }
        void Set(unsigned int interval, bool autoRestart);
        bool TimeOut();

        virtual void Sleep(unsigned int ms);
        void Wait(unsigned int ms);

    private:
        virtual unsigned int GetTicks() const = 0;

        unsigned int m_start = 0;
        unsigned int m_interval = 0;
        bool m_autoRestart = false;
    };

    class TimerTicks : public TimerBase
    {
    public:
        void Sleep(unsigned int ms) override;

    private:
        unsigned int GetTicks() const override;
    };
}
