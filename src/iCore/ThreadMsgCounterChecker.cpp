/*
 * Keeps a process-wide count that each checker object raises when constructed and lowers when
 * destroyed. Both happen under one lock, so the final message check cannot overlap with another
 * thread being counted in.
 */
#include "iCore/ThreadMsgCounterChecker.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformMutex.h"
#include "Utils/AtomicInt.h"
#include "Utils/DelayInit.h"
#include "Utils/LockGuard.h"
#include "iCore/MsgBase.h"

namespace
{
    Utils::AtomicInt GThreadCounter;
    Platform::Mutex* GPLock = nullptr;

    // Lives in this file so that every program with a message thread links the registration in.
    Utils::DelayInit GPLockInit(GPLock, 0);
}

iCore::ThreadMsgCounterChecker::ThreadMsgCounterChecker()
{
    ESS_ASSERT(GPLock != 0);
    Utils::LockGuard lock(*GPLock);
    GThreadCounter.FetchAdd(1);
}

iCore::ThreadMsgCounterChecker::~ThreadMsgCounterChecker()
{
    ESS_ASSERT(GPLock != 0);
    Utils::LockGuard lock(*GPLock);
    ESS_ASSERT(GThreadCounter.Get());
    // FetchAdd gives the value before the change, so 1 means the count has just reached 0.
    if (GThreadCounter.FetchAdd(-1) == 1)
        MsgBase::CounterCheck();
}

int iCore::ThreadMsgCounterChecker::LiveThreads() { return GThreadCounter.Get(); }
