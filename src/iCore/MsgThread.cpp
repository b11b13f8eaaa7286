#include "iCore/MsgThread.h"

#include <array>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include <boost/make_shared.hpp>
#include <fmt/format.h>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/OsTryCatch.h"
#include "Platform/ThreadStartError.h"
#include "Utils/ThreadSyncEvent.h"
#include "Utils/VirtualInvoke.h"
#include "iCore/AsyncTasker.h"
#include "iCore/CurrentMsgThread.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadPool.h"
#include "iCore/TimerThread.h"

namespace
{
    constexpr int c_maxPoolThreads = 3;
    constexpr int c_runBeforeIncoming = 3;  // the 4th local message in a row lets incoming in
    constexpr int c_idleWatchPollsPerClockRead = 16;

    void CpuRelax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
}

// Messages removed for a destroyed object, deleted together (in queue order) when it goes out of
// scope; the first 16 need no allocation.
class iCore::MsgThread::MsgCleanerQueue
{
public:
    MsgCleanerQueue() = default;
    MsgCleanerQueue(const MsgCleanerQueue&) = delete;
    MsgCleanerQueue& operator=(const MsgCleanerQueue&) = delete;

    ~MsgCleanerQueue()
    {
        for (std::size_t i = 0; i < m_fixedCount; ++i)
            delete m_fixed[i];
        for (MsgBase* p : m_more)
            delete p;
    }

    void Add(MsgBase* p)
    {
        ESS_ASSERT(p);
        if (m_fixedCount < m_fixed.size())
            m_fixed[m_fixedCount++] = p;
        else
            m_more.push_back(p);
    }

private:
    std::array<MsgBase*, 16> m_fixed{};
    std::size_t m_fixedCount = 0;
    std::vector<MsgBase*> m_more;
};

// ---- construction and control ----------------------------------------------------------------

iCore::MsgThread::MsgThread(const std::string& name, Priority priority, bool start, MsgThreadModel model,
                            unsigned int stackSize)
    : Platform::Thread(name, stackSize),
      m_timerUser(GetMaxMessageTimeMs()),
      m_ownerThreadId(Platform::Thread::GetCurrentThreadID()),
      m_priority(priority),
      m_timerThread(&m_timerUser.GetTimerThread()),
      m_threadPool(new ThreadPool(c_maxPoolThreads, priority)),
      m_checkContext(model == MsgThreadModelStrict)
{
    if (start)
        Run();
}

iCore::MsgThread::~MsgThread()
{
    ESS_ASSERT(m_ownerThreadId == Platform::Thread::GetCurrentThreadID());
    // Joins also a thread whose loop has ended: its OS thread may still be finishing (freeing the
    // queued messages, releasing the async tasker) with the members about to go.
    BreakAndWaitFixed();
    m_startEvent.reset();
    m_asyncDelList.clear();
    for (Utils::IVirtualDestroy* p : m_destroyList)
        delete p;
    m_destroyList.clear();
    m_threadPool.reset();
}

void iCore::MsgThread::Run()
{
    ESS_ASSERT(m_state == StIdle);
    m_startEvent = boost::make_shared<Utils::ThreadSyncEvent>(true);
    if (const int error = StartThread(m_priority); error != 0)
    {
        m_startEvent->Abandon();
        m_startEvent.reset();
        Platform::RaiseThreadStartError(GetName(), error);
    }
    m_startEvent->Wait(Utils::ThreadSyncEvent::c_infinite);
    ESS_ASSERT(m_state != StIdle);
}

void iCore::MsgThread::Break()
{
    if (!IsRunning())
        return;
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_break.AtomicStore(1);
    if (!InCurrentThreadContext())
        m_queueCondition.notify_one();
}

void iCore::MsgThread::Wait(int, bool doBreak)
{
    ESS_ASSERT(!InCurrentThreadContext());
    if (doBreak && IsRunning())
        Break();
    WaitThreadEnd();
}

void iCore::MsgThread::BreakAndWait()
{
    if (!IsRunning())
        return;
    Break();
    Wait(-1, true);
}

void iCore::MsgThread::BreakAndWaitFixed()
{
    if (IsRunning())
        Break();
    if (GetState() != StIdle)
        Wait(-1, true);
}

// ---- the thread body ---------------------------------------------------------------------------

void iCore::MsgThread::run()
{
    m_threadId.store(Platform::Thread::GetCurrentThreadID(), std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_inbox.Open();
        m_state.store(StRunning, std::memory_order_release);
    }
    boost::shared_ptr<AsyncTasker> tasker = boost::make_shared<AsyncTasker>(*this);
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_asyncTasker = tasker;
    }
    tasker.reset();
    Utils::ThreadSyncEvent::Ready(m_startEvent);

    auto body = Utils::MakeExecuter([this]() { LoopBody(); });
    std::unique_ptr<Utils::ExceptionInfo> info = Platform::OsTryCatch(body, Platform::OsTryCatchUnlessMaxDiag);
    if (info)
        ESS::HaltOnUnexpected(*info, L"MsgThread::run");
    m_state.store(StStopped, std::memory_order_release);
}

void iCore::MsgThread::LoopBody()
{
    MsgThreadTracker tracker(*this);
    MsgLoop();
    DestroyAsyncDelList();
    DestroyOwnedObjects();
    m_timerThread->ThreadStopped(*this);
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_state.store(StStopped, std::memory_order_release);
    }
    FreeAllMessagesInQueue();
    ReleaseAsyncTasker();
    const int created = m_createdCount.load(std::memory_order_relaxed);
    if (m_checkContext && created != m_destroyedCount)
        ESS_HALT(fmt::format("Msg object leak: created {} != destroyed {}", created, m_destroyedCount));
}

void iCore::MsgThread::MsgLoop()
{
    while (m_break.AtomicLoad() == 0)
    {
        int run = 0;
        while (!m_quickQueue.Empty() && m_break.AtomicLoad() == 0)
        {
            MsgBase* msg = m_quickQueue.PopFront();
            // The next message was most likely written on another core: its fetch overlaps this
            // one's run (a null front is never dereferenced by a prefetch).
            __builtin_prefetch(m_quickQueue.Front());
            m_timerUser.BeginMsg(msg);
            m_processor.DoProcessMsg(msg);
            m_timerUser.EndMsg();
            if (run >= c_runBeforeIncoming && m_inbox.HasMessages())
                break;
            ++run;
        }
        TakeIncoming();
    }
}

void iCore::MsgThread::TakeIncoming()
{
    IdleWatch::Clock::time_point idleSince;
    if (m_quickQueue.Empty())
    {
        idleSince = IdleWatch::Clock::now();
        WatchForIncoming(idleSince);
    }
    if (m_break.AtomicLoad() != 0)
        return;
    if (m_quickQueue.Empty() && !m_inbox.HasMessages())
    {
        SleepUntilPosted();
        m_idleWatch.Slept(IdleWatch::Clock::now() - idleSince);
        if (m_break.AtomicLoad() != 0)
            return;
    }
    m_inbox.TakeAll(m_quickQueue);
}

void iCore::MsgThread::SleepUntilPosted()
{
    // The loop says it sleeps, then looks once more; a poster pushes, then looks whether the loop
    // sleeps (both sequentially consistent): one of them sees the other. A poster that sees it takes
    // the lock before it signals, so the signal cannot come between the look and the wait.
    std::unique_lock<std::mutex> lock(m_queueMutex);
    if (m_break.AtomicLoad() != 0)
        return;
    m_timerUser.Idle();
    m_loopWaiting.store(true, std::memory_order_seq_cst);
    if (!m_inbox.HasMessages())
        m_queueCondition.wait(lock);
    m_loopWaiting.store(false, std::memory_order_relaxed);  // also cleared by the poster that woke it
}

void iCore::MsgThread::WatchForIncoming(IdleWatch::Clock::time_point idleSince) const
{
    // Reads of the inbox head only: posters see the loop awake and signal nothing.
    m_idleWatch.WatchFor(idleSince, c_idleWatchPollsPerClockRead, [this]() {
        if (m_inbox.HasMessages() || m_break.AtomicLoad() != 0)
            return true;
        CpuRelax();
        return false;
    });
}

void iCore::MsgThread::DestroyAsyncDelList()
{
    // Oldest first; an entry's function may add new entries, which go too.
    while (!m_asyncDelList.empty())
    {
        std::unique_ptr<Utils::FuncRAII> entry = std::move(m_asyncDelList.front());
        m_asyncDelList.pop_front();
        entry.reset();
    }
}

void iCore::MsgThread::DestroyOwnedObjects()
{
    // Each object leaves the list before it is destroyed, so an object that destroys another
    // owned object while going (which then takes itself out) cannot make it go twice.
    m_destroyListLocked = true;
    while (!m_destroyList.empty())
    {
        Utils::IVirtualDestroy* p = m_destroyList.front();
        m_destroyList.pop_front();
        m_destroyIndex.erase(p);
        delete p;
    }
    m_destroyListLocked = false;
}

void iCore::MsgThread::FreeAllMessagesInQueue()
{
    m_inbox.Close(m_quickQueue);  // later posts from other threads are refused
    // Deleted without the queue lock: a message's destructor may post (to this thread: accepted and
    // dropped here) or stop a timer (the timer lock comes before the queue lock).
    m_freeing = true;
    while (MsgBase* p = m_quickQueue.PopFront())
        delete p;
    m_freeing = false;
}

void iCore::MsgThread::ReleaseAsyncTasker()
{
    boost::shared_ptr<AsyncTasker> tasker;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        tasker.swap(m_asyncTasker);
    }
    tasker.reset();
}

// ---- posting --------------------------------------------------------------------------------

void iCore::MsgThread::PutMsg(MsgBase* msg)
{
    if (InCurrentThreadContext())
    {
        if (m_state.load(std::memory_order_relaxed) != StRunning && !m_freeing)
            RaiseNotRunning();
        m_quickQueue.PushBack(msg);
        return;
    }

    if (m_state.load(std::memory_order_acquire) != StRunning || !m_inbox.Push(msg))
        RaiseNotRunning();
    WakeIfSleeping();
}

void iCore::MsgThread::WakeIfSleeping()
{
    if (!m_loopWaiting.load(std::memory_order_seq_cst))
        return;
    if (!m_loopWaiting.exchange(false, std::memory_order_relaxed))
        return;  // another poster wakes it
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
    }
    // Signalled after unlocking, so the woken loop does not block at once on the mutex. The
    // poster's contract (its destination outlives the post) keeps the thread object alive here.
    m_queueCondition.notify_one();
}

void iCore::MsgThread::RaiseNotRunning() const
{
    ESS_THROW(ESS::Exception, fmt::format("Can't execute PutMsg because thread {}[{}] is not running", GetName(),
                                          fmt::ptr(getID())));
}

int iCore::MsgThread::PutTask(MsgBase* msg)
{
    ESS_ASSERT(IsRunning());
    return m_threadPool->Schedule(msg);
}

// ---- queries ------------------------------------------------------------------------------

void iCore::MsgThread::AssertContext() const
{
    if (!InCurrentThreadContext())
        ESS_ASSERT(false && "Not in thread context");
}

int iCore::MsgThread::GenerateCheckSignature() const
{
    if (m_checkContext)
        return static_cast<int>(m_random.Next(0xFFFFFFFF));  // only the thread builds its objects
    std::lock_guard<std::mutex> lock(m_randomMutex);
    return static_cast<int>(m_random.Next(0xFFFFFFFF));
}

iCore::ITimerManager* iCore::MsgThread::GetTimerManager() const { return m_timerThread; }

std::size_t iCore::MsgThread::IncomingCount()
{
    return m_inbox.Size();
}

void iCore::MsgThread::GetMsgQueueDebugInfo(std::string& text, int msgLimit) const
{
    ESS_ASSERT(msgLimit > 0);
    std::vector<const MsgBase*> queue;
    queue.reserve(m_quickQueue.Size());
    for (const MsgBase* p = m_quickQueue.Front(); p != nullptr; p = MsgQueue::Next(p))
        queue.push_back(p);

    const std::size_t n = queue.size();
    const std::size_t limit = static_cast<std::size_t>(msgLimit + (msgLimit % 2));
    const std::size_t half = limit / 2;
    text = "Total messages in quick queue " + std::to_string(n) + "\n" + "List, from head to tail:\n";
    for (std::size_t i = 0; i < n; ++i)
    {
        if (limit < n && i == half)
            text += "(...)\n";
        if (i < half || i + half >= n)
        {
            const auto& msg = *queue[i];
            text += std::to_string(i) + ": " + typeid(msg).name() + "\n";
        }
    }
}

Utils::ThreadContext iCore::MsgThread::CreateContext()
{
    MsgThread* self = this;
    auto runFn = [self](const boost::function<void ()>& fn, int delayMs)
    {
        ESS_ASSERT(fn);
        if (delayMs < 1)
        {
            MsgThreadFn(*self, fn);
            return;
        }
        MsgThreadFn(*self, [self, fn, delayMs]() { MsgThreadFnDelayed(*self, fn, delayMs); });
    };
    return Utils::ThreadContext(runFn, InCurrentThreadContext(), getID());
}

// ---- object bookkeeping ---------------------------------------------------------------------

void iCore::MsgThread::AddObjectToDestroyList(Utils::IVirtualDestroy* p)
{
    ESS_ASSERT(InCurrentThreadContext());
    ESS_ASSERT(IsRunning());
    ESS_ASSERT(p != 0);
    m_destroyIndex[p] = m_destroyList.insert(m_destroyList.end(), p);
}

void iCore::MsgThread::RemoveObjectFromDestroyList(Utils::IVirtualDestroy* p)
{
    ESS_ASSERT(InCurrentThreadContext());
    ESS_ASSERT(IsRunning());
    ESS_ASSERT(p != 0);
    auto i = m_destroyIndex.find(p);
    if (m_destroyListLocked && i == m_destroyIndex.end())
        return;  // already taken out by the end of the loop, which is destroying it
    ESS_ASSERT(i != m_destroyIndex.end());
    m_destroyList.erase(i->second);
    m_destroyIndex.erase(i);
}

void iCore::MsgThread::MsgObjectDestroyed(MsgObject* pObject)
{
    AssertContext();
    if (MsgBase* p = m_processor.CurrentMsg())
        ESS_ASSERT(!p->IsDestinationTo(pObject) && "Delete self!");
    ++m_destroyedCount;
    RemoveMessagesForObject(pObject);
    RemoveTimerForObject(pObject);
    RemoveTasksForObject(pObject);
}

void iCore::MsgThread::RemoveMessagesForObject(MsgObject* pObject)
{
    m_inbox.TakeAll(m_quickQueue);  // nothing once closed

    MsgCleanerQueue cleaner;
    MsgQueue kept;
    while (MsgBase* pMsg = m_quickQueue.PopFront())
    {
        if (pMsg->IsDestinationTo(pObject))
            cleaner.Add(pMsg);
        else
            kept.PushBack(pMsg);
    }
    m_quickQueue.SpliceBack(kept);
}

void iCore::MsgThread::RemoveTimerForObject(MsgObject* pObject)
{
    m_timerThread->RemoveTimersFor(pObject);
}

void iCore::MsgThread::RemoveTasksForObject(MsgObject* pObject)
{
    m_threadPool->RemoveTasksFor(pObject);
}

// ---- async tasks and deferred deletion -------------------------------------------------------

void iCore::MsgThread::PostToTasker(const boost::function<MsgBase* (AsyncTasker&)>& makeMsg)
{
    if (InCurrentThreadContext())
    {
        ESS_ASSERT(m_asyncTasker.get() != 0);
        if (m_state.load(std::memory_order_relaxed) != StRunning && !m_freeing)
            RaiseNotRunning();
        m_quickQueue.PushBack(makeMsg(*m_asyncTasker));
        return;
    }

    // Built and queued under the queue lock: the loop cannot release the tasker in between (a
    // message refused by a loop that has just closed its inbox goes while the tasker lives).
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        ESS_ASSERT(m_asyncTasker.get() != 0);
        if (m_state.load(std::memory_order_relaxed) != StRunning)
        {
            lock.unlock();
            RaiseNotRunning();
        }
        std::unique_ptr<MsgBase> msg(makeMsg(*m_asyncTasker));
        if (!m_inbox.Push(msg.get()))
        {
            msg.reset();
            lock.unlock();
            RaiseNotRunning();
        }
        msg.release();
    }
    WakeIfSleeping();
}

void iCore::MsgThread::RunAsyncTask(boost::shared_ptr<AsyncTask> task)
{
    ESS_ASSERT(task.get() != 0);
    PostToTasker([&task](AsyncTasker& tasker) { return tasker.CreateExecuteMsg(task); });
}

void iCore::MsgThread::RunStrong(const boost::function<void ()>& fn)
{
    ESS_ASSERT(fn);
    PostToTasker([&fn](AsyncTasker& tasker) { return tasker.CreateStrongMsg(fn); });
}

void iCore::MsgThread::AsyncVirtualInvoke(Utils::IVirtualInvoke* pInvoke)
{
    ESS_ASSERT(pInvoke != 0);
    RunAsyncTask(boost::make_shared<VirtualInvokeTask>(pInvoke));
}

void iCore::MsgThread::AddToAsyncDelList(const boost::function<void ()>& f)
{
    AssertContext();
    ESS_ASSERT(f);
    m_asyncDelList.push_back(std::make_unique<Utils::FuncRAII>(f));
    AsyncVirtualInvoke(Utils::MakeVIFunctor(boost::function<void ()>([this]() { DestroyAsyncDelList(); })));
}

void iCore::MsgThread::AssertNotNull(const void* p)
{
    ESS_ASSERT(p != 0);
}

iCore::MsgObject& iCore::MsgThread::GetAsyncTasker()
{
    ESS_ASSERT(m_asyncTasker);
    return *m_asyncTasker;
}

iCore::MsgThread::VirtualInvokeTask::VirtualInvokeTask(Utils::IVirtualInvoke* pInvoke) : m_invoke(pInvoke)
{
    ESS_ASSERT(pInvoke != 0);
}

iCore::MsgThread::VirtualInvokeTask::~VirtualInvokeTask() = default;

void iCore::MsgThread::VirtualInvokeTask::Execute()
{
    ESS_ASSERT(m_invoke != 0);
    m_invoke->Execute();
    m_invoke.reset();
}
