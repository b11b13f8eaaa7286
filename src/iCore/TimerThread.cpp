/*
 * Fires timers and checks message threads for stuck messages from a single loop. Each pass of
 * ThreadBodyLoop reads the tick, looks for a backward clock jump, fires timers from the head of
 * the sorted list, runs the watchdog if it is due and sleeps for the shorter of the two waits.
 * Callers on other threads change the list under the module's lock and wake the loop where its
 * sleep might be too long. The loop gives up that lock only while it sleeps, so timers, hooks and
 * watchdog users are called with it held and must not call back into methods that take it.
 */
#include "iCore/TimerThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <unordered_map>

#include "Platform/PlatformTime.h"
#include "Platform/ThreadStartError.h"
#include "iCore/IMsgTimer.h"
#include "iCore/TimerThreadUser.h"

namespace
{
    // The module's one lock and everything it guards besides the instance's own fields.
    struct Module
    {
        std::mutex mutex;
        std::condition_variable waitCondition;
        std::vector<iCore::TimerThreadUser*> users;
        // Set by the first AttachUser and cleared when useCount returns to 0, both under the
        // mutex. An instance being deleted is therefore no longer reachable from here.
        iCore::TimerThread* instance = nullptr;
        int useCount = 0;
    };

    Module& M()
    {
        static Module* module = new Module();  // never destroyed: timers may outlive static teardown
        return *module;
    }

    Platform::dword Tick() { return Platform::GetSystemTickCount(); }

    constexpr Platform::dword c_noWait = 0xFFFFFFFF;
}

// The armed timers, shortest wait first, with O(1) membership and removal.
class iCore::TimerThread::List
{
public:
    using Items = std::list<IMsgTimer*>;

    bool Empty() const { return m_items.empty(); }
    std::size_t Size() const { return m_items.size(); }
    bool Contains(IMsgTimer* timer) const { return m_index.count(timer) != 0; }
    Items::iterator begin() { return m_items.begin(); }
    Items::iterator end() { return m_items.end(); }
    IMsgTimer* Front() const { return m_items.front(); }

    // The timer must not be listed already: a second insert would overwrite its index entry and
    // leave the old node in the list with nothing to remove it by. Stored iterators stay valid
    // because std::list keeps them through changes to other nodes.
    void InsertBefore(Items::iterator pos, IMsgTimer* timer) { m_index[timer] = m_items.insert(pos, timer); }

    void Remove(IMsgTimer* timer)
    {
        auto i = m_index.find(timer);
        if (i == m_index.end())
            return;
        m_items.erase(i->second);
        m_index.erase(i);
    }

    IMsgTimer* PopFront()
    {
        // The list must not be empty; RemoveTimers asserts that before each call.
        IMsgTimer* timer = m_items.front();
        m_index.erase(timer);
        m_items.pop_front();
        return timer;
    }

private:
    Items m_items;
    std::unordered_map<IMsgTimer*, Items::iterator> m_index;
};

iCore::TimerThread* iCore::TimerThread::AttachUser(TimerThreadUser* pUser)
{
    std::lock_guard<std::mutex> lock(M().mutex);
    Module& m = M();
    if (m.instance == nullptr)
    {
        ESS_ASSERT(pUser != 0);
        // The new thread blocks on the module's lock until this method returns. If the constructor
        // raises, neither instance nor useCount nor users has changed, so a later user can try
        // again.
        m.instance = new TimerThread();
    }
    ++m.useCount;
    auto i = std::find(m.users.begin(), m.users.end(), pUser);
    ESS_ASSERT(i == m.users.end());
    m.users.push_back(pUser);
    return m.instance;
}

void iCore::TimerThread::DetachUser(TimerThreadUser* pUser)
{
    TimerThread* toDelete = nullptr;
    {
        std::lock_guard<std::mutex> lock(M().mutex);
        Module& m = M();
        ESS_ASSERT(m.useCount > 0);
        --m.useCount;
        auto i = std::find(m.users.begin(), m.users.end(), pUser);
        ESS_ASSERT(i != m.users.end());
        m.users.erase(i);
        if (m.useCount == 0)
        {
            ESS_ASSERT(m.instance != 0);
            // Break flag and cleared pointer change under one lock, so a user attaching from now
            // on creates a fresh instance instead of joining the one that is ending.
            m.instance->m_break = true;
            m.waitCondition.notify_all();
            toDelete = m.instance;
            m.instance = nullptr;
        }
    }
    // Deleted outside the lock, since both the destructor and the ending thread have to take it.
    delete toDelete;  // waits for the thread to end
}

iCore::TimerThread* iCore::TimerThread::InstancePtr()
{
    std::lock_guard<std::mutex> lock(M().mutex);
    return M().instance;
}

// Constructed under the module's lock by the first user.
iCore::TimerThread::TimerThread()
    : Platform::Thread("iCore::TimerThread"), m_profile(GetDefaultProfile()), m_list(new List()),
      m_lastWatchdogTick(Tick())
{
    if (const int error = StartThread(HighPriority); error != 0)
        Platform::RaiseThreadStartError(Name(), error);
}

iCore::TimerThread::~TimerThread()
{
    {
        std::lock_guard<std::mutex> lock(M().mutex);
        m_break = true;
        M().waitCondition.notify_all();
    }
    // The lock must be free here: the loop needs it to return from its wait, and run() takes it
    // again for the final list check.
    WaitThreadEnd();
}

void iCore::TimerThread::run()
{
    // The thread was started at high priority and would raise itself to the highest one here;
    // the platform layer keeps the scheduler's default priority.
    ThreadBodyLoop();

    std::lock_guard<std::mutex> lock(M().mutex);
    if (m_list->Empty())
        return;
    std::string text = "Timer list not empty on exit:\n";
    for (IMsgTimer* timer : *m_list)
        text += timer->DebugInfo() + "\n";
    ESS_HALT(text);
}

void iCore::TimerThread::ThreadBodyLoop()
{
    Platform::dword prev = Tick();
    std::unique_lock<std::mutex> lock(M().mutex);
    while (!m_break)
    {
        const Platform::dword now = Tick();
        const bool dateChanged = DetectDateChanged(prev, now);

        const Platform::dword headWait = ProcessTimersList(now, dateChanged);
        const Platform::dword watchdogWait = ProcessWatchdog(now, dateChanged);
        // The watchdog's wait is between 1 and 1000 ms, so the loop sleeps a second at most and
        // the c_noWait of an empty list never reaches wait_for.
        const Platform::dword wait = std::min(headWait, watchdogWait);
        ++m_loopPasses;
        m_sleeping = true;
        m_wakeAt = now + wait;
        // A spurious or early wake-up costs only an extra pass, as everything is worked out again
        // from the new tick. m_break changes under the lock, so a break cannot slip in between its
        // test and this wait.
        M().waitCondition.wait_for(lock, std::chrono::milliseconds(wait));
        m_sleeping = false;
        prev = now;
    }
}

void iCore::TimerThread::Wake()
{
    // Two timer threads may briefly share the condition (an ending one and its successor).
    ++m_wakes;
    M().waitCondition.notify_all();
}

void iCore::TimerThread::WakeIfDueBefore(IMsgTimer* timer, Platform::dword now)
{
    // A sleeping loop wakes at m_wakeAt: a timer due no sooner fires on that pass or a later one,
    // and waking the loop for it would only cost a system call on every restart. A loop past its
    // wake-up tick (an injected tick moved on) is woken.
    if (!m_sleeping)
        return;
    // The signed differences stay right when the tick wraps. With m_wakeAt 5000 and now 4200, a
    // wait of 300 gives due 4500, which is 500 early, so the loop is woken; a wait of 900 gives
    // 5100 and the loop sleeps on.
    const Platform::dword due = now + timer->GetWaitTime(now);
    if (static_cast<std::int32_t>(due - m_wakeAt) < 0 || static_cast<std::int32_t>(now - m_wakeAt) >= 0)
        Wake();
}

void iCore::TimerThread::Nudge()
{
    std::lock_guard<std::mutex> lock(M().mutex);
    Wake();
}

bool iCore::TimerThread::IsListed(IMsgTimer* timer) const { return m_list->Contains(timer); }

void iCore::TimerThread::Unlist(IMsgTimer* timer) { m_list->Remove(timer); }

void iCore::TimerThread::TimerStart(IMsgTimer* timer, Platform::dword interval, bool repeat)
{
    std::lock_guard<std::mutex> lock(M().mutex);
    // Restarting a listed timer takes it out first, because its place in the list depends on the
    // old wait.
    if (IsListed(timer))
    {
        timer->SafeStop();
        Unlist(timer);
    }
    const Platform::dword now = Tick();
    timer->SafeStart(now, interval, repeat);
    AddTimerToList(timer);
    WakeIfDueBefore(timer, now);
}

void iCore::TimerThread::TimerStop(IMsgTimer* timer)
{
    // Not woken: a timer taken out only makes the loop's next wake-up come early.
    std::lock_guard<std::mutex> lock(M().mutex);
    StopTimer(timer);
}

// TimerStop without the locking: the mutex is not recursive, so code that already holds it has to
// come here.
void iCore::TimerThread::StopTimer(IMsgTimer* timer)
{
    if (!IsListed(timer))
        return;
    timer->SafeStop();
    Unlist(timer);
}

void iCore::TimerThread::RemoveTimersFor(MsgObjectBase* obj)
{
    // The timers are only told: no wait changes, so the loop is not woken.
    std::lock_guard<std::mutex> lock(M().mutex);
    for (IMsgTimer* timer : *m_list)
        timer->NotifyMsgObjectDestroyed(obj);
}

int iCore::TimerThread::ThreadStopped(MsgThread& thread)
{
    std::lock_guard<std::mutex> lock(M().mutex);
    // Collected first and unlisted afterwards, because removing a timer inside the loop would
    // invalidate the iterator in use.
    std::vector<IMsgTimer*> stopped;
    for (IMsgTimer* timer : *m_list)
    {
        if (timer->StopByThread(thread))
            stopped.push_back(timer);
    }
    for (IMsgTimer* timer : stopped)
        Unlist(timer);
    Wake();
    return static_cast<int>(stopped.size());
}

void iCore::TimerThread::AddTimerToList(IMsgTimer* timer)
{
    // One tick serves all comparisons, so the waits are measured from the same moment. The new
    // timer goes before the first one whose wait is not shorter: with 100, 250 and 400 listed,
    // another 250 lands ahead of the existing 250.
    const Platform::dword t = Tick();
    const Platform::dword w = timer->GetWaitTime(t);
    auto pos = m_list->begin();
    while (pos != m_list->end() && (*pos)->GetWaitTime(t) < w)
        ++pos;
    m_list->InsertBefore(pos, timer);
}

void iCore::TimerThread::RemoveTimers(int count)
{
    // All fired timers are popped before any is re-armed. Otherwise a repeating timer with a short
    // interval could be inserted at the head and be popped in place of one that has fired.
    std::vector<IMsgTimer*> fired;
    fired.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        ESS_ASSERT(!m_list->Empty());
        fired.push_back(m_list->PopFront());
    }
    const Platform::dword t = Tick();
    for (IMsgTimer* timer : fired)
    {
        // A timer that does not restart simply stays unlisted.
        if (timer->TryRestart(t))
            AddTimerToList(timer);
    }
}

Platform::dword iCore::TimerThread::ProcessTimersList(Platform::dword now, bool force)
{
    int fired = 0;
    // The list is sorted, so the first timer that declines ends the walk. Fired timers are only
    // counted here and stay listed until RemoveTimers pops that many from the head, which is why
    // the order must not change in between.
    for (IMsgTimer* timer : *m_list)
    {
        if (!timer->Process(now, force))
            break;
        ++fired;
    }
    if (fired > 0)
        RemoveTimers(fired);
    // Measured from the pass's own tick, because the loop adds this wait to the same tick to get
    // m_wakeAt.
    return m_list->Empty() ? c_noWait : m_list->Front()->GetWaitTime(now);
}

bool iCore::TimerThread::DetectDateChanged(Platform::dword prev, Platform::dword now)
{
    boost::scoped_ptr<TimerThreadProfile> profile;
    UpdateProfile(profile);
    if (profile->m_dateJumpMs <= 0)
        return false;
    // Positive only when the tick went back: prev 10000 and now 4000 give 6000, which exceeds the
    // default 5000. Normal progress gives a negative number, also across the wrap of the tick.
    if (static_cast<std::int32_t>(prev - now) <= profile->m_dateJumpMs)
        return false;
    if (!profile->m_onDateChange.IsEmpty())
        profile->m_onDateChange("TimerThread data changed; prev " + std::to_string(prev) + "; curr " +
                                std::to_string(now));
    return true;
}

void iCore::TimerThread::UpdateProfile(boost::scoped_ptr<TimerThreadProfile>& p)
{
    if (p && m_profileChanged == 0)
        return;
    p.reset(new TimerThreadProfile(m_profile));
    m_profileChanged = 0;
}

Platform::dword iCore::TimerThread::ProcessWatchdog(Platform::dword now, bool dateChanged)
{
    // With the last pass at 5000 and now 5400, d is 400 and 600 ms remain. A tick slightly behind
    // the last pass wraps d to a huge value, so the check runs at once and m_lastWatchdogTick is
    // set to the new time.
    const Platform::dword d = now - m_lastWatchdogTick;
    if (d <= 999 && !dateChanged)
        return 1000 - d;
    for (TimerThreadUser* user : M().users)
    {
        if (dateChanged)
        {
            // Times measured before the jump cannot be compared with the new tick, so nothing is
            // reported on this pass.
            user->ResetWatch(now);
            continue;
        }
        std::string text;
        if (user->MsgFreeze(now, text))
            WatchdogForThread(*user, text);
    }
    m_lastWatchdogTick = now;
    return 1000;
}

void iCore::TimerThread::WatchdogForThread(TimerThreadUser&, const std::string& text)
{
    try
    {
        // An exception hook can throw SuppressWatchdogException to cancel the report; the pass
        // then goes on to the next user.
        ESS_HALT("Watchdog for thread!! " + text);
    }
    catch (const SuppressWatchdogException&)
    {
    }
}

void iCore::TimerThread::SetProfile(const TimerThreadProfile& profile)
{
    std::lock_guard<std::mutex> lock(M().mutex);
    m_profile = profile;
    m_profileChanged = 1;
    // Lets the new jump limit apply on a pass now instead of after the current sleep.
    Wake();
}

iCore::TimerThreadProfile iCore::TimerThread::GetDefaultProfile() { return TimerThreadProfile(); }

void iCore::TimerThread::Break()
{
    std::lock_guard<std::mutex> lock(M().mutex);
    m_break = true;
    Wake();
}

void iCore::TimerThread::BreakAndWait()
{
    // Break() takes and releases the lock itself, so the caller must not hold it here. Timers
    // still listed when the loop ends are fatal in run().
    Break();
    WaitThreadEnd();
}

std::uint64_t iCore::TimerThread::LoopPasses() const
{
    std::lock_guard<std::mutex> lock(M().mutex);
    return m_loopPasses;
}

std::uint64_t iCore::TimerThread::Wakes() const
{
    std::lock_guard<std::mutex> lock(M().mutex);
    return m_wakes;
}

std::vector<iCore::IMsgTimer*> iCore::TimerThread::ListSnapshot() const
{
    std::lock_guard<std::mutex> lock(M().mutex);
    // Copies the pointers only; once the lock is released the timers may be stopped or destroyed.
    return std::vector<IMsgTimer*>(m_list->begin(), m_list->end());
}

void iCore::OnDateChange(std::string) {}
