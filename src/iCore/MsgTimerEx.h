#pragma once
// The callback timer components use: calls a function once after a delay, or periodically, on the
// message thread it was created on.
//
// Every Start makes a fresh inner timer and marks the previous one dead; Stop marks the running one
// dead; a dead inner timer never calls its function again, even when one of its expiries is already
// queued. So only the newest start ever calls back, and after Stop returns the stopped function is
// not called. Start, Stop, the callbacks and the destruction all run on the timer's thread
// (fatal "getMsgThread().InCurrentThreadContext()" otherwise). Start with an interval outside
// 1 .. 1296000000 ms raises ESS::Exception "Bad iCore::MsgTimer interval: <n>" after cancelling the
// previous start. Owned by its user (ownership mode 0).

#include <memory>
#include <vector>

#include <boost/function.hpp>

#include "iCore/MsgObject.h"

namespace iCore
{
    class MsgTimerEx : public MsgObject
    {
    public:
        class Impl;

        explicit MsgTimerEx(MsgThread& thread);
        ~MsgTimerEx() override;

        void Start(const boost::function<void ()>& fn, int ms, bool periodic);  // empty fn: fatal "fn"
        void Stop();

        bool IsActive() const;             // the newest start is alive
        std::size_t InnerCount() const { return m_timers.size(); }  // inner timers not yet cleaned up

        void DoCallback(Impl* t, const boost::function<void ()>& fn);

    private:
        void AssertContext() const;
        void RequestCleanup();
        void Cleanup();

        std::vector<std::unique_ptr<Impl>> m_timers;  // oldest first; at most the last one alive
    };
}
