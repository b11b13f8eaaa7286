#pragma once
// The one thread of the process that serves the timers of every message thread.
//
// It keeps all armed timers in one list, shortest wait first, fires the due ones from the head
// (each posts its event to its owner's thread), re-arms the repeating ones from the tick read
// after firing, treats a backward clock jump of more than m_dateJumpMs as a date change (every
// listed timer fires, the profile's hook is told) and once a second runs a watchdog pass over the
// message threads. It exists while at least one message thread exists (TimerThreadUser).
// One lock guards everything of the module; firing posts with it held, so the lock order is:
// this lock, then a message thread's queue lock.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/scoped_ptr.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformThread.h"
#include "iCore/ITimerManager.h"
#include "iCore/TimerThreadProfile.h"

namespace iCore
{
    class TimerThread : Platform::Thread, public ITimerManager
    {
    public:
        // Thrown by an exception hook to cancel a watchdog assertion.
        ESS_DECLARE_EXCEPTION_CLASS(SuppressWatchdogException, ESS::HookRethrow);

        // Registration of a message thread's user; the first creates the thread (raising
        // Platform::ThreadStartError, the user not listed, when it cannot start), the last
        // deletes it.
        static TimerThread* AttachUser(TimerThreadUser* pUser);
        static void DetachUser(TimerThreadUser* pUser);
        static TimerThread* InstancePtr();  // the current instance or null (diagnostics, tests)

        // ITimerManager. A start wakes the loop only when the timer is due before the loop's own
        // wake-up; a stop never wakes it (the loop then wakes early, finds nothing due and sleeps on).
        void TimerStart(IMsgTimer* timer, Platform::dword interval, bool repeat) override;
        void TimerStop(IMsgTimer* timer) override;
        // Wakes the loop for one more pass now: the caller moved an injected tick on.
        void Nudge();

        // Every listed timer is told that obj goes (one still targeting it is fatal).
        void RemoveTimersFor(MsgObjectBase* obj);
        // Unlists the timers of thread's objects; returns how many.
        int ThreadStopped(MsgThread& thread);

        void SetProfile(const TimerThreadProfile& profile);
        static TimerThreadProfile GetDefaultProfile();

        void Break();
        void BreakAndWait();
        // Unlists a timer; the caller holds the module's lock.
        void StopTimer(IMsgTimer* timer);
        // One firing step; the caller holds the lock. The head's wait, 0xFFFFFFFF when empty.
        Platform::dword ProcessTimersList(Platform::dword now, bool force);

        const std::string& Name() const { return Platform::Thread::Name(); }
        // Loop passes completed so far, the wake-ups asked of the loop so far, and the timers
        // listed now in list order (tests).
        std::uint64_t LoopPasses() const;
        std::uint64_t Wakes() const;
        std::vector<IMsgTimer*> ListSnapshot() const;

    private:
        TimerThread();
        ~TimerThread() override;

        void run() override;
        void ThreadBodyLoop();
        void AddTimerToList(IMsgTimer* timer);
        void RemoveTimers(int count);
        bool DetectDateChanged(Platform::dword prev, Platform::dword now);
        Platform::dword ProcessWatchdog(Platform::dword now, bool dateChanged);
        void WatchdogForThread(TimerThreadUser& user, const std::string& text);
        void UpdateProfile(boost::scoped_ptr<TimerThreadProfile>& p);
        bool IsListed(IMsgTimer* timer) const;
        void Unlist(IMsgTimer* timer);
        void Wake();
        void WakeIfDueBefore(IMsgTimer* timer, Platform::dword now);  // 'now': the timer's start

        class List;

        TimerThreadProfile m_profile;
        int m_profileChanged = 0;
        boost::scoped_ptr<List> m_list;
        bool m_break = false;
        Platform::dword m_lastWatchdogTick;
        std::uint64_t m_loopPasses = 0;
        std::uint64_t m_wakes = 0;
        bool m_sleeping = false;          // the loop waits, until m_wakeAt at the latest
        Platform::dword m_wakeAt = 0;
    };
}
