#pragma once
// BvNet::NetThread: the one thread of the process that runs asio. Every socket, acceptor, resolver
// and completion handler of the networking layer lives on it; facades on message threads cross to
// it through RunBlocked/BlockedCreate (BvNet/RunBlocked.h) or by posting to GetIoService().
//
// A process singleton: the first Instance() (any thread, not the network thread during its own
// shutdown) creates it, named "NetThread/<creator>", and returns once its loop runs; when its OS
// thread cannot start, or its reactor cannot be made (no descriptors left for epoll, eventfd,
// timerfd: "Can't start thread NetThread/<creator>: <asio's reason>") or epoll does not watch the
// reactor's wake-up or timer (asio ignores those registrations' failure: "Can't start thread
// NetThread/<creator>: epoll does not watch the reactor's wake-up (its registration failed)",
// BvNet/ReactorCheck.h), it raises Platform::ThreadStartError and a later Instance() tries again.
// ManualShutdown(allowRecreate) takes it out of service: a later Instance() creates a fresh one
// when allowed, and is the fatal assertion "g_service && "Get NetThread instance after destroy""
// when not. Every network object holds a counted reference (Utils::SafeRef<NetThread>) for its
// life. A thread that is shut down while such references remain keeps serving the objects that
// use it; when the last reference goes (on any thread, its own included) it is stopped and
// destroyed on a short-lived helper thread, so the releasing thread never waits for a join (a
// thread still referenced at process exit is left running; one whose helper cannot start stays,
// idle, until the exit, with a warning). One without references stops at
// once, inside ManualShutdown. Shutdown never runs on the network thread itself.
//
// Every stop waits for the thread's end within a deadline: the stop limit (5 s) for ManualShutdown
// and the helper, what is left of the exit's deadline (Utils::ExitGate) at the process's exit. A
// thread still busy in a handler then is let go: "Thread 'NetThread/<creator>' did not stop within
// <n> ms: it is let go" (Error); it and its context stay allocated for the rest of the process.
// At the exit (StopAllAtExit, run by the registry's end) the threads being stopped by a helper
// are waited for, then the unused ones are stopped; one still used by live objects is left
// running (its objects may still be destroyed late).
//
// Lock order: the registry's mutex (Instance, ManualShutdown, the helper's bookkeeping), then the
// reference mutex (every reference count and the retirement marks), then the thread's own
// m_mutex. Stopping an unused thread in ManualShutdown waits for it under the registry's mutex,
// so a handler on the network thread must not call Instance() or ManualShutdown().
//
// Out of work, the loop keeps polling for a while before it blocks (how long adapts to how soon
// it was woken lately, at most 30 us, iCore/IdleWatch.h), so an exchange of requests and answers
// with message threads does not pay a wake-up of this thread for every event. It blocks 250 ms at
// most at once: another thread's post or stop wakes it by a call to epoll_ctl whose failure asio
// ignores, so work posted then still runs, that late at worst.
// An exception escaping a handler ends the process: "Type=<type> <what>" or "Unknown exception".

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "Platform/PlatformThread.h"
#include "Utils/IBasicInterface.h"
#include "Utils/IStopWithin.h"
#include "Utils/SafeRef.h"

namespace boost { namespace asio { class io_context; } }
namespace BvLogV2 { class Log; }
namespace Utils { class ThreadSyncEvent; }

namespace BvNet
{
    // Companion for secure sockets; nothing in the system installs one.
    class ISslNetThread : public Utils::IBasicInterface
    {
    };

    class NetThread : public Platform::Thread, public virtual Utils::SafeRefServer, public Utils::IStopWithin
    {
    public:
        using IoServFn = boost::function<boost::asio::io_context* ()>;
        using CreateSslFn = boost::function<ISslNetThread* (const IoServFn&)>;

        static Utils::SafeRef<NetThread> Instance();
        static void ManualShutdown(bool allowRecreate);
        // The network thread whose loop runs on the calling thread (fatal "t_current" elsewhere);
        // engines take their reference from it, so they stay with the thread they were built on.
        static Utils::SafeRef<NetThread> Current();
        // The context of the network thread whose loop runs on the calling thread, without taking a
        // reference (fatal "t_current" elsewhere).
        static boost::asio::io_context& CurrentIoService();
        // Threads shut down while still referenced and not yet stopped (diagnostics, tests).
        static int RetiredCount();
        // Makes the process's registry of network threads now when it is not made yet. Whoever
        // registers an exit handler that may shut the network thread down calls it first: statics
        // and exit handlers go in the reverse order of their making, so the registry outlives it.
        static void PrepareRegistry();
        // How long ManualShutdown and the helper wait for a thread's end before they let it go (5 s
        // unless set; tests shorten it).
        static void SetStopLimit(std::chrono::milliseconds limit);
        // The process exit's step (the registry's end runs it with the exit's time left): within
        // 'limit' in all, waits for the helpers, then stops the threads nobody uses, letting go
        // those that do not end in time. No thread is made or served afterwards. Tests call it in
        // a process of their own.
        static void StopAllAtExit(std::chrono::milliseconds limit);

        ~NetThread() override;

        boost::asio::io_context& GetIoService();  // fatal "m_pIoService" outside the running loop
        boost::asio::io_context* GetIoServ();     // the same without the lock
        ISslNetThread& GetSslNetThread();         // fatal "m_sslThread" without a companion
        const ISslNetThread& GetSslNetThread() const;
        // True on this thread's own OS thread.
        bool IsCurrent() const;

        static CreateSslFn& GetCreatesSslFnInstance();

        // Stops the loop and waits for the thread's end within 'limit'; false when it still runs
        // (it must then never be destroyed). Never on the thread itself.
        bool StopWithin(std::chrono::milliseconds limit) override;
        std::string StoppedThreadName() const override { return Name(); }

        void IncSafeRef(Utils::BaseSafeRef* ref) const override;
        void DecSafeRef(Utils::BaseSafeRef* ref) const override;

    private:
        class Registry;

        NetThread();
        void Stop();  // stops the loop and waits for the thread to end; never on the thread itself
        void StopLoop();
        void OnServiceStarted(boost::asio::io_context* io);
        void run() override;
        // Runs handlers until the context stops; polls a while before blocking (iCore/IdleWatch.h).
        static void RunLoop(boost::asio::io_context& io);

        boost::asio::io_context* m_pIoService = nullptr;  // under m_mutex
        std::string m_startFailure;  // under m_mutex: why the loop could not be made
        boost::shared_ptr<Utils::ThreadSyncEvent> m_startEvent;
        std::unique_ptr<ISslNetThread> m_sslThread;
        std::unique_ptr<BvLogV2::Log> m_log;
        mutable std::mutex m_mutex;
        // Retirement, under the process-wide reference mutex: m_retired once shut down while
        // referenced, m_reaping once its stop has been started.
        mutable bool m_retired = false;
        mutable bool m_reaping = false;
    };
}
