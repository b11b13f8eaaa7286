#pragma once
// The side of a message timer that the timer thread drives. Every operation is called by the
// timer thread's manager with its lock held. Ticks are Platform::GetSystemTickCount() values;
// arithmetic on them is modulo 2^32.

#include <string>

#include "Platform/PlatformTypes.h"
#include "Utils/IBasicInterface.h"
#include "iCore/iCoreFwd.h"

namespace iCore
{
    class IMsgTimer : public Utils::IBasicInterface
    {
    public:
        virtual void SafeStop() = 0;
        virtual void SafeStart(Platform::dword start, Platform::dword interval, bool repeat) = 0;
        // 0 when due; the armed timer only (fatal "m_active" otherwise).
        virtual Platform::dword GetWaitTime(Platform::dword now) = 0;
        // Fires when due (or when forced): stops, posts one event, returns true.
        virtual bool Process(Platform::dword now, bool force) = 0;
        // A repeating timer re-arms from now and returns true.
        virtual bool TryRestart(Platform::dword now) = 0;
        // Fatal "!blockEvent" when the timer's event targets obj.
        virtual void NotifyMsgObjectDestroyed(MsgObjectBase* obj) = 0;
        // Disarms a timer whose owner lives on thread; true when it did.
        virtual bool StopByThread(MsgThread& thread) = 0;
        virtual std::string DebugInfo() const = 0;
    };
}
