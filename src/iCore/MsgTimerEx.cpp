/*
 * A restartable callback timer built from disposable inner timers, one for each Start. An expiry
 * goes from the inner timer's OnTimer to DoCallback of the outer object, which runs the user's
 * function only if that inner timer is still alive. Ended inner timers are merely marked dead; a
 * posted Cleanup erases them later.
 */
#include "iCore/MsgTimerEx.h"

#include <algorithm>

#include "ESS/ErrorsSubsystem.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgTimerExImpl.h"

// ---- Impl -----------------------------------------------------------------------------------

iCore::MsgTimerEx::Impl::Impl(MsgThread& thread, const CallbackFn& fn, int ms, bool periodic)
    : MsgObject(thread, OwnedByCreator), m_timer(this, &Impl::OnTimer), m_fn(fn), m_repeat(periodic)
{
    ESS_ASSERT(m_fn);
    // An interval that makes this throw ends the constructor, so the failed inner timer never
    // enters the outer list.
    m_timer.Start(static_cast<Platform::dword>(ms), periodic);
}

iCore::MsgTimerEx::Impl::~Impl() = default;

void iCore::MsgTimerEx::Impl::OnTimer(MsgTimerT<int>*)
{
    m_fn(this);
}

void iCore::MsgTimerEx::Impl::MarkAsDead()
{
    ESS_ASSERT(Alive());
    m_alive = false;
}

// ---- MsgTimerEx -----------------------------------------------------------------------------

iCore::MsgTimerEx::MsgTimerEx(MsgThread& thread) : MsgObject(thread, OwnedByCreator) {}

iCore::MsgTimerEx::~MsgTimerEx()
{
    // Destroys the inner timers while the outer object, which their callbacks point to, is still
    // whole.
    m_timers.clear();
}

void iCore::MsgTimerEx::AssertContext() const
{
    ESS_ASSERT(getMsgThread().InCurrentThreadContext());
}

void iCore::MsgTimerEx::Start(const boost::function<void ()>& fn, int ms, bool periodic)
{
    AssertContext();
    ESS_ASSERT(fn);
    // Marking the old timer dead before adding a new one keeps at most one alive, and that one
    // last in the list.
    Stop();
    MsgTimerEx* self = this;
    Impl::CallbackFn callback = [self, fn](Impl* t) { self->DoCallback(t, fn); };
    m_timers.push_back(std::make_unique<Impl>(getMsgThread(), callback, ms, periodic));
}

void iCore::MsgTimerEx::Stop()
{
    AssertContext();
    // Checking the last one is enough: earlier ones were marked dead before it was added.
    if (m_timers.empty() || !m_timers.back()->Alive())
        return;
    m_timers.back()->MarkAsDead();
    RequestCleanup();
}

bool iCore::MsgTimerEx::IsActive() const
{
    return !m_timers.empty() && m_timers.back()->Alive();
}

void iCore::MsgTimerEx::DoCallback(Impl* t, const boost::function<void ()>& fn)
{
    ESS_ASSERT(t != 0);
    // An expiry queued before Stop or a new Start still arrives here, and is dropped.
    if (!t->Alive())
    {
        RequestCleanup();
        return;
    }
    ESS_ASSERT(!m_timers.empty());
    if (m_timers.back().get() != t)
        ESS_HALT("&m_timers.back() == t");

    // Runs after fn, also when fn throws. It looks at the state again because fn may itself have
    // called Stop or Start; t is then already dead, and a second MarkAsDead would be fatal.
    struct EndOneShot
    {
        MsgTimerEx& owner;
        Impl* t;
        ~EndOneShot()
        {
            if (!t->Alive() || t->Periodic())
                return;
            t->MarkAsDead();
            owner.RequestCleanup();
        }
    } guard{*this, t};

    fn();
}

void iCore::MsgTimerEx::RequestCleanup()
{
    // Posted rather than done at once, since the caller may be inside the callback of the very
    // inner timer to be erased.
    PutFunctor([this]() { Cleanup(); });
}

void iCore::MsgTimerEx::Cleanup()
{
    // Extra requests do no harm: after three quick Starts the first cleanup erases two dead timers
    // and the second finds none.
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                  [](const std::unique_ptr<Impl>& impl) { return !impl->Alive(); }),
                   m_timers.end());
}
