#pragma once
// A named OS thread running one message loop: the execution context of every working object.
//
// Posting (any thread): a message posted on the thread itself goes to the quick queue (no lock, no
// wake-up); one posted from another thread goes to the inbox (no lock either) and wakes the loop
// if it sleeps (an idle loop watches for posts a while before it sleeps, so a burst or a quick
// answer wakes nothing; the while adapts to how soon the loop was woken lately,
// iCore/IdleWatch.h). Messages run one at a time, in posting order per posting thread; after 4
// local messages in a row a waiting incoming batch is let in behind the local rest. Posting to a
// thread that is not running raises ESS::Exception "Can't execute PutMsg because thread
// <name>[<id>] is not running" and leaves the message with the caller.
// Lifetime: built, run (by the constructor when asked) and destroyed by one creating thread. When
// the loop ends the thread destroys its deferred deletions, then the objects it owns, unlists their
// timers, deletes the messages still queued unexecuted and (model 0) checks for leaked objects:
// "Msg object leak: created <c> != destroyed <d>".
// Bookkeeping of message objects, the destroy lists and the async-delete list belong to the thread.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "Platform/PlatformThread.h"
#include "Utils/FuncRAII.h"
#include "Utils/Random.h"
#include "Utils/SafeRef.h"
#include "Utils/ThreadContext.h"
#include "iCore/CheckObject.h"
#include "iCore/IdleWatch.h"
#include "iCore/MsgProcessor.h"
#include "iCore/MsgQueue.h"
#include "iCore/MsgThreadModel.h"
#include "iCore/ThreadMsgCounterChecker.h"
#include "iCore/TimerThreadUser.h"

namespace Utils
{
    class IVirtualInvoke;
    class ThreadSyncEvent;
}

namespace iCore
{
    class MsgThread : Platform::Thread, public ICheckGenerator, public Utils::SafeRefServer
    {
    public:
        enum State { StIdle = 0, StRunning = 1, StStopped = 2 };

        using Priority = Platform::Thread::Priority;
        using ThreadID = Platform::Thread::ThreadID;

        // A unit of work run on the thread through its async tasker.
        class AsyncTask
        {
        public:
            virtual void Execute() = 0;
            virtual ~AsyncTask() = default;
        };

        // Runs an IVirtualInvoke (owned) once; deletes it unexecuted when dropped.
        class VirtualInvokeTask : public AsyncTask
        {
        public:
            explicit VirtualInvokeTask(Utils::IVirtualInvoke* pInvoke);  // null: fatal "pInvoke != 0"
            ~VirtualInvokeTask() override;
            void Execute() override;

        private:
            std::unique_ptr<Utils::IVirtualInvoke> m_invoke;
        };

        // Raises Platform::ThreadStartError when its OS thread (or the process's timer thread)
        // cannot start; nothing of it is left then.
        MsgThread(const std::string& name, Priority priority = Platform::Thread::NormalPriority,
                  bool start = true, MsgThreadModel model = MsgThreadModelStrict, unsigned int stackSize = 0);
        ~MsgThread() override;  // creating thread only; breaks and joins (also an ended loop's thread)

        void Run();    // starts the OS thread and waits until the loop runs; may raise as the constructor
        void Break();  // any thread: the running message completes, no further one starts
        void Wait(int timeoutMs = -1, bool doBreak = false);  // joins without limit; not on the thread
        void BreakAndWait();       // returns at once when the loop has already ended
        void BreakAndWaitFixed();  // also joins a thread whose loop has ended

        void PutMsg(MsgBase* msg);
        // To the thread pool; fatal "IsRunning()" unless running. 0, or the system's error when no
        // pool thread runs and none could start: the task is then deleted unexecuted.
        [[nodiscard]] int PutTask(MsgBase* msg);

        bool IsRunning() const { return m_state.load(std::memory_order_acquire) == StRunning; }
        State GetState() const { return static_cast<State>(m_state.load(std::memory_order_acquire)); }
        bool InCurrentThreadContext() const
        {
            return Platform::Thread::GetCurrentThreadID() == m_threadId.load(std::memory_order_relaxed);
        }
        void AssertContext() const;
        int GenerateCheckSignature() const override;

        // Dump of the quick queue; on the thread, or while the thread is held inside one message.
        void GetMsgQueueDebugInfo(std::string& text, int msgLimit) const;
        Utils::ThreadContext CreateContext();

        const std::string& GetName() const { return Platform::Thread::Name(); }
        ThreadID GetThreadId() const { return getID(); }  // fatal "m_id != 0" before it ran
        bool ContextChecked() const { return m_checkContext; }
        TimerThread& GetTimerThread() const { return *m_timerThread; }
        ITimerManager* GetTimerManager() const;
        MsgProcessor& GetProcessor() { return m_processor; }
        ThreadPool& GetThreadPool() { return *m_threadPool; }
        IMsgProcessorProfiler* GetOwnedProfiler() const { return m_ownedProfiler.get(); }
        std::size_t IncomingCount();  // messages from other threads not yet taken over by the loop
        std::size_t QuickCount() const { return m_quickQueue.Size(); }  // on the thread: taken over, not yet run
        int CreatedCount() const { return m_createdCount.load(std::memory_order_relaxed); }
        int DestroyedCount() const { return m_destroyedCount; }

        // Bookkeeping of message objects (on the thread).
        void ObjectCreated() { m_createdCount.fetch_add(1, std::memory_order_relaxed); }
        void AddObjectToDestroyList(Utils::IVirtualDestroy* p);
        void RemoveObjectFromDestroyList(Utils::IVirtualDestroy* p);
        void MsgObjectDestroyed(MsgObject* pObject);
        void RemoveMessagesForObject(MsgObject* pObject);
        void RemoveTimerForObject(MsgObject* pObject);
        void RemoveTasksForObject(MsgObject* pObject);

        // Async tasks and deferred deletion.
        void RunAsyncTask(boost::shared_ptr<AsyncTask> task);       // any thread
        void RunStrong(const boost::function<void ()>& fn);         // any thread
        void AsyncVirtualInvoke(Utils::IVirtualInvoke* pInvoke);    // any thread
        void AddToAsyncDelList(const boost::function<void ()>& f);  // on the thread
        template<class T>
        void AsyncDelete(T* p);                                     // on the thread
        MsgObject& GetAsyncTasker();

    private:
        class MsgCleanerQueue;

        void run() override;
        void LoopBody();
        void MsgLoop();
        void TakeIncoming();
        void SleepUntilPosted();  // returns when a post or Break comes (or spuriously)
        void WakeIfSleeping();    // a poster, after its push
        // Returns when a post or Break comes, or when the idle watch has passed.
        void WatchForIncoming(IdleWatch::Clock::time_point idleSince) const;
        void DestroyAsyncDelList();
        void DestroyOwnedObjects();
        void FreeAllMessagesInQueue();
        void ReleaseAsyncTasker();
        [[noreturn]] void RaiseNotRunning() const;
        // Builds a message for the async tasker with makeMsg and queues it.
        void PostToTasker(const boost::function<MsgBase* (AsyncTasker&)>& makeMsg);
        static void AssertNotNull(const void* p);

        TimerThreadUser m_timerUser;
        ThreadMsgCounterChecker m_counterChecker;
        // Cache lines apart: what posters from other threads write (A), what every post and every
        // message only reads (B), what the loop alone writes for every message (C).
        alignas(64) MsgInbox m_inbox;  // A: posts from other threads
        alignas(64) std::atomic<ThreadID> m_threadId{nullptr};  // B
        const ThreadID m_ownerThreadId;
        std::atomic<int> m_state{StIdle};
        Utils::AtomicInt m_break;
        std::atomic<bool> m_loopWaiting{false};  // the loop sleeps (or is about to) on m_queueCondition
        alignas(64) MsgQueue m_quickQueue;  // C
        bool m_freeing = false;  // the end of the loop is deleting the queued messages
        IdleWatch m_idleWatch;
        // The loop sleeps on the condition under the mutex; the mutex also guards the state's
        // changes and the async tasker.
        alignas(64) std::mutex m_queueMutex;
        std::condition_variable m_queueCondition;
        const Priority m_priority;
        int m_destroyedCount = 0;
        std::atomic<int> m_createdCount{0};
        mutable Utils::Random m_random;
        mutable std::mutex m_randomMutex;  // objects of a free-model thread may be built anywhere
        TimerThread* m_timerThread;
        std::unique_ptr<IMsgProcessorProfiler> m_ownedProfiler;
        MsgProcessor m_processor;
        std::unique_ptr<ThreadPool> m_threadPool;
        boost::shared_ptr<AsyncTasker> m_asyncTasker;  // read by other threads under m_queueMutex
        std::list<Utils::IVirtualDestroy*> m_destroyList;
        std::unordered_map<Utils::IVirtualDestroy*, std::list<Utils::IVirtualDestroy*>::iterator> m_destroyIndex;
        bool m_destroyListLocked = false;
        std::deque<std::unique_ptr<Utils::FuncRAII>> m_asyncDelList;
        const bool m_checkContext;
        boost::shared_ptr<Utils::ThreadSyncEvent> m_startEvent;
    };

    template<class T>
    void MsgThread::AsyncDelete(T* p)
    {
        AssertNotNull(p);
        AddToAsyncDelList([p]() { delete p; });
    }
}
