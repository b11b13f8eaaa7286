/*
 * Four ways to run a plain function on a message thread, differing in who waits and in what
 * happens if the function never gets its turn. The plain form wraps a copy of the function in a
 * task and posts it. The blocking form posts through the plain one and then waits on an event,
 * which is set when the posted body ends or is destroyed. The delayed form sends a start message
 * to a helper object whose timer later runs the function. The strong form hands the function
 * straight to the thread.
 */
#include "iCore/MsgThreadFn.h"

#include <boost/make_shared.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/SafeRef.h"
#include "Utils/ThreadSyncEvent.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgTimer.h"

namespace
{
    // The task of MsgThreadFn: runs a copy of the function.
    class Runner : public iCore::MsgThread::AsyncTask
    {
    public:
        explicit Runner(const boost::function<void ()>& fn) : m_runFn(fn) {}
        void Execute() override { m_runFn(); }

    private:
        boost::function<void ()> m_runFn;
    };

    // The runner of MsgThreadFnDelayed: owned by its thread until it deletes itself after firing.
    class DelayedRunner : public iCore::MsgObject
    {
    public:
        DelayedRunner(iCore::MsgThread& thread, const boost::function<void ()>& fn)
            : iCore::MsgObject(thread, OwnedByThread), m_delayTimer(this, &DelayedRunner::OnTimer), m_runFn(fn)
        {
        }

        void Init(int delayMs) { m_delayTimer.Start(static_cast<Platform::dword>(delayMs), false); }

        void OnTimer(iCore::MsgTimerT<int>*)
        {
            // The deletion is requested from a destructor, so it is also requested when m_runFn
            // throws.
            struct DeleteLater
            {
                DelayedRunner& runner;
                ~DeleteLater() { runner.AsyncDeleteSelf(); }
            } guard{*this};
            m_runFn();
        }

    private:
        iCore::MsgTimerT<int> m_delayTimer;
        boost::function<void ()> m_runFn;
    };

    // Releases a blocked caller once, when the body has run or when the body is dropped unexecuted.
    class BlockedRelease
    {
    public:
        explicit BlockedRelease(const boost::shared_ptr<Utils::ThreadSyncEvent>& event) : m_event(event) {}
        ~BlockedRelease() { Release(); }
        BlockedRelease(const BlockedRelease&) = delete;
        BlockedRelease& operator=(const BlockedRelease&) = delete;

        // Reached twice in a normal run, from Signal in RunBlocked and from the destructor; the
        // IsReady check turns the second call into a no-op.
        void Release()
        {
            if (!m_event->IsReady())
                Utils::ThreadSyncEvent::Ready(m_event);
        }

    private:
        boost::shared_ptr<Utils::ThreadSyncEvent> m_event;
    };

    // The posted body of MsgThreadFnBlocked.
    void RunBlocked(const boost::function<void ()>& fn, const boost::shared_ptr<BlockedRelease>& release)
    {
        // Sets the event as soon as fn ends, by return or by exception, without waiting for the
        // last copy of the body to be destroyed.
        struct Signal
        {
            BlockedRelease& release;
            ~Signal() { release.Release(); }
        } signal{*release};
        fn();
    }
}

void iCore::MsgThreadFn(MsgThread& thread, const boost::function<void ()>& fn)
{
    ESS_ASSERT(fn);
    thread.RunAsyncTask(boost::make_shared<Runner>(fn));
}

void iCore::MsgThreadFnDelayed(MsgThread& thread, const boost::function<void ()>& fn, int delayMs)
{
    ESS_ASSERT(fn && delayMs > 0);
    DelayedRunner* runner = new DelayedRunner(thread, fn);
    // Init travels as a message to the runner, so the timer is armed when the thread handles that
    // message.
    runner->PutMsg(runner, &DelayedRunner::Init, delayMs);
}

void iCore::MsgThreadFnBlocked(MsgThread& thread, const boost::function<void ()>& fn)
{
    ESS_ASSERT(fn);
    // Posting and waiting here would block the one thread able to run the body. An exception of fn
    // reaches the caller directly in this branch.
    if (thread.InCurrentThreadContext())
    {
        fn();
        return;
    }

    Utils::SafeRef<MsgThread> keep(&thread);
    // Not bound to the caller: the release may come from the caller itself when the post fails.
    auto event = boost::make_shared<Utils::ThreadSyncEvent>(false);
    {
        auto release = boost::make_shared<BlockedRelease>(event);
        boost::function<void ()> body = [fn, release]() { RunBlocked(fn, release); };
        // From here on only the copies of body own the release object. The closing brace below
        // destroys the local copy before the wait, so a dropped message takes the last owner with
        // it and sets the event. A reference still held here would make that wait endless.
        release.reset();
        MsgThreadFn(thread, body);
    }
    event->Wait(Utils::ThreadSyncEvent::c_infinite);
}

void iCore::MsgThreadFnStrong(MsgThread& thread, const boost::function<void ()>& fn)
{
    thread.RunStrong(fn);
}
