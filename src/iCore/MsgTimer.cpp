/*
 * A timer that keeps one event message and sends a clone of it to its owner at each expiry. Start
 * and Stop only pass the request to the timer manager, while SafeStart, GetWaitTime, Process and
 * TryRestart are the side through which the timer is armed, asked for its remaining time, fired
 * and armed again. The m_active flag says whether it is armed.
 */
#include "iCore/MsgTimer.h"

#include <exception>
#include <typeinfo>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformStackTrace.h"
#include "Platform/PlatformTime.h"
#include "iCore/ITimerManager.h"

std::string iCore::TimerOwnerInformation(MsgObjectBase* pOwner)
{
    ESS_ASSERT(pOwner != 0);
    return Platform::FormatTypeidName(typeid(*pOwner).name());
}

template<class TTag>
iCore::MsgTimerT<TTag>::~MsgTimerT()
{
    // Unlists the timer while its members, above all m_event and m_pOwner, still exist.
    m_pManager->TimerStop(this);
}

template<class TTag>
void iCore::MsgTimerT<TTag>::InitOwner(MsgObjectBase* owner)
{
    ESS_ASSERT(owner != 0);
    m_pOwner = owner;
    m_pManager = owner->GetTimerManager();
    // The text is taken once, at construction, so DebugInfo and the failure message in SendEvent
    // need not touch the owner.
    m_debugInfo = TimerOwnerInformation(owner);
}

template<class TTag>
void iCore::MsgTimerT<TTag>::BindEvent(MsgObjectBase* owner, MsgBase* msg)
{
    // Ownership is taken before the checks, so the message is freed if one of them throws.
    std::unique_ptr<MsgBase> event(msg);
    ESS_ASSERT(owner != 0);
    m_pOwner = owner;
    AssertNotActive();
    m_event = std::move(event);
}

template<class TTag>
void iCore::MsgTimerT<TTag>::BindEvent(MsgBase* msg)
{
    std::unique_ptr<MsgBase> event(msg);
    AssertNotActive();
    m_event = std::move(event);
}

template<class TTag>
void iCore::MsgTimerT<TTag>::Start(Platform::dword interval, bool repeat)
{
    if (interval < c_minInterval || interval > c_maxInterval)
        ESS_THROW(ESS::Exception, "Bad iCore::MsgTimer interval: " + std::to_string(interval));
    m_pManager->TimerStart(this, interval, repeat);
}

template<class TTag>
void iCore::MsgTimerT<TTag>::Stop()
{
    m_pManager->TimerStop(this);
}

template<class TTag>
void iCore::MsgTimerT<TTag>::setTag(TTag tag)
{
    m_tag = tag;
    // A separate flag is needed because every TTag value, TTag() included, can be a real tag.
    m_tagEmpty = false;
}

template<class TTag>
TTag iCore::MsgTimerT<TTag>::getTag() const
{
    ESS_ASSERT(!m_tagEmpty);
    return m_tag;
}

template<class TTag>
void iCore::MsgTimerT<TTag>::ClearTag()
{
    m_tag = TTag();
    m_tagEmpty = true;
}

template<class TTag>
void iCore::MsgTimerT<TTag>::AssertNotActive() const
{
    ESS_ASSERT(!m_active.Get());
}

template<class TTag>
void iCore::MsgTimerT<TTag>::CheckFatalTimeout(Platform::dword value) const
{
    // 59999 still passes; 60000 halts.
    if (value <= 59999)
        return;
    ESS_HALT("MsgTimerT fatal timeout; start " + std::to_string(m_start) + "; interval " +
             std::to_string(m_interval) + "; current " + std::to_string(Platform::GetSystemTickCount()));
}

template<class TTag>
void iCore::MsgTimerT<TTag>::SafeStop()
{
    m_active.AtomicStore(0);
}

template<class TTag>
void iCore::MsgTimerT<TTag>::SafeStart(Platform::dword start, Platform::dword interval, bool repeat)
{
    m_active.AtomicStore(1);
    m_start = start;
    m_interval = interval;
    m_repeated = repeat;
}

template<class TTag>
Platform::dword iCore::MsgTimerT<TTag>::GetWaitTime(Platform::dword now)
{
    ESS_ASSERT(m_active.Get());
    // Unsigned subtraction stays right when the tick count wraps past its 32-bit end: with start
    // 4294967290 and now 4, elapsed is 10, so an interval of 25 leaves 15.
    const Platform::dword elapsed = now - m_start;
    return elapsed >= m_interval ? 0 : m_interval - elapsed;
}

template<class TTag>
bool iCore::MsgTimerT<TTag>::Process(Platform::dword now, bool force)
{
    // With force set, GetWaitTime is not called, which skips its assertion that the timer is armed
    // as well as the time check.
    if (!force && GetWaitTime(now) != 0)
        return false;
    // Disarmed before the event goes out; a repeating timer counts as armed again only after
    // TryRestart.
    SafeStop();
    SendEvent();
    return true;
}

template<class TTag>
bool iCore::MsgTimerT<TTag>::TryRestart(Platform::dword now)
{
    if (!m_repeated)
        return false;
    m_active.AtomicStore(1);
    // The next period counts from now, not from the time the last one was due. Started at 1000
    // with interval 100 and handled at 1130, the timer is next due at 1230, not 1200.
    m_start = now;
    return true;
}

template<class TTag>
void iCore::MsgTimerT<TTag>::NotifyMsgObjectDestroyed(MsgObjectBase* obj)
{
    // An event still addressed to obj could later be posted to a destroyed object, so this is
    // fatal.
    const bool blockEvent = m_event && m_event->IsDestinationTo(obj);
    ESS_ASSERT(!blockEvent);
}

template<class TTag>
bool iCore::MsgTimerT<TTag>::StopByThread(MsgThread& thread)
{
    // False means the timer belongs to another thread or has no owner, and was left as it was.
    if (m_pOwner == nullptr || !m_pOwner->IsYourThread(thread))
        return false;
    SafeStop();
    return true;
}

template<class TTag>
std::string iCore::MsgTimerT<TTag>::DebugInfo() const
{
    return m_debugInfo;
}

template<class TTag>
void iCore::MsgTimerT<TTag>::SendEvent()
{
    ESS_ASSERT(m_event.get() != 0);
    ESS_ASSERT(m_pOwner);
    try
    {
        // The original message stays here for later expiries. The clone is released only after the
        // put has returned, so a put that throws still frees it.
        std::unique_ptr<MsgBase> clone(m_event->Clone());
        m_pOwner->PutMsgInQueue(clone.get());
        clone.release();
    }
    catch (const std::exception& e)
    {
        ESS_HALT("PutMsgInQueue failed for owner " + m_debugInfo + "\n" + e.what());
    }
}

// The method bodies live in this source file, so a timer with another tag type needs its own
// instantiation here to link.
template class iCore::MsgTimerT<int>;
