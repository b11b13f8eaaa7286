#pragma once
// The polling waitables of this platform (see PlatformWaitable.h and PollingWaitable.h).
//  - WaitProc: the process has ended: the signal-0 probe answers "no such process", or the
//    process is a zombie (ended, not yet reaped). A process that may not be signalled lives.
//  - WaitParentProc: the parent process id is gone or differs from the one at creation.
//  - WaitKeyboard: a character is waiting on standard input.

#include <cstdint>

#include "Platform/PollingWaitable.h"

namespace Platform
{
    class WaitProc : public PollingWaitable
    {
    public:
        explicit WaitProc(std::int64_t pid, PollClock& clock = PollClock::System())
            : PollingWaitable(clock), m_pid(pid) {}

        // Whether the process has ended, by the probe above; pid must be a valid process id.
        static bool ProcessEnded(std::int64_t pid);

    private:
        bool EventHappened() override { return ProcessEnded(m_pid); }

        const std::int64_t m_pid;
    };

    class WaitParentProc : public PollingWaitable
    {
    public:
        explicit WaitParentProc(std::int64_t parentPid, PollClock& clock = PollClock::System())
            : PollingWaitable(clock), m_parentPid(parentPid) {}

    private:
        bool EventHappened() override;

        const std::int64_t m_parentPid;
    };

    class WaitKeyboard : public PollingWaitable
    {
    public:
        explicit WaitKeyboard(PollClock& clock = PollClock::System()) : PollingWaitable(clock) {}

    private:
        bool EventHappened() override;
    };
}
