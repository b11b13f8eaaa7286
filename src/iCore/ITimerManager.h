#pragma once
// The side of the timer thread that timers call: arm (afresh, from the current tick) and disarm.
// Any thread; both serialise on the timer module's lock.

#include "Platform/PlatformTypes.h"
#include "Utils/IBasicInterface.h"
#include "iCore/iCoreFwd.h"

namespace iCore
{
    class ITimerManager : public Utils::IBasicInterface
    {
    public:
        virtual void TimerStart(IMsgTimer* timer, Platform::dword interval, bool repeat) = 0;
        virtual void TimerStop(IMsgTimer* timer) = 0;
    };
}
