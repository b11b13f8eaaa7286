#pragma once
// A message thread of its own for a component, bracketed by one object.
//
// Construction starts a host thread ("Host<name>/<constructing thread>") that builds a message
// thread ("<name>/<host thread>"), runs the start-up function on it and reports back; the
// constructor returns once the start-up function has returned there (or when the start time-out
// passes: fatal "Creation timeout", or the caller's flag set to true). When the host thread or
// the message thread cannot start, or the start-up function raises Platform::ThreadStartError (a
// thread it needed), the constructor raises that error (the loop has ended, destroying what the
// start-up made on it; nothing is left). Destruction (JoinThread
// unless already done) stops the loop (unless noBreakOnStop), waits for it to end (fatal
// `JoinThread() && "Run timeout"` after stopTimeoutMs) and joins the host thread, which destroys
// the message thread. Three threads meet: the owner, the host and the message thread.

#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "Platform/PlatformThread.h"
#include "Platform/PlatformTypes.h"
#include "iCore/ThreadRunnerFuncProfile.h"
#include "iCore/iCoreFwd.h"

namespace Utils { class ThreadSyncEvent; }

namespace iCore
{
    class ThreadRunnerFunc : Platform::Thread
    {
    public:
        template<class TFn>
        ThreadRunnerFunc(const ThreadRunnerFuncProfile& profile, const TFn& fn, bool* pCreationTimeout = nullptr)
            : Platform::Thread("Host" + profile.name), m_profile(profile), m_fn(fn)
        {
            Start(pCreationTimeout);
        }

        ~ThreadRunnerFunc() override;
        ThreadRunnerFunc(const ThreadRunnerFunc&) = delete;
        ThreadRunnerFunc& operator=(const ThreadRunnerFunc&) = delete;

        // Signals stop and waits for the end; true when it came within stopTimeoutMs.
        // Fatal "!m_threadJoined" when called a second time.
        bool JoinThread();
        // The same with the wait's own limit (ms; 0 waits no time). After false the thread still
        // runs and uses this object: it must then never be destroyed. It is let go (its end frees
        // it; nothing waits for it any more).
        bool JoinThreadWithin(Platform::dword limitMs);

        // A negative value is fatal "value >= 0"; 0 gives defaultValue.
        static Platform::dword Timeout(int value, Platform::dword defaultValue);

        const std::string& HostName() const { return Platform::Thread::Name(); }

    private:
        void Start(bool* pCreationTimeout);
        void GiveUp();  // on the host: no loop runs (m_startError says why); ended, then started
        void run() override;

        ThreadRunnerFuncProfile m_profile;
        boost::function<void (MsgThread&)> m_fn;
        boost::shared_ptr<Utils::ThreadSyncEvent> m_startedEvent;
        boost::shared_ptr<Utils::ThreadSyncEvent> m_stopEvent;
        boost::shared_ptr<Utils::ThreadSyncEvent> m_endedEvent;
        bool m_threadJoined = false;
        std::wstring m_startError;  // written by the host before the start event, read after it
    };
}
