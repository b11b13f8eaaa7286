/*
 * The event checks behind the polling waitables, each a single look that doesn't wait for its
 * event.
 */
#include "Platform/PosixImpl/PollingWaitables.h"

#include <cerrno>
#include <signal.h>
#include <string>

#include "Platform/CloseOnExecFile.h"
#include "Platform/PlatformProcess.h"

namespace Platform
{
    namespace
    {
        // The state letter of /proc/<pid>/stat: after the command name in parentheses, which may
        // itself hold parentheses, so the last ')' ends it.
        bool IsZombie(std::int64_t pid)
        {
            // An unreadable stat file counts as no zombie; if the process vanished in between, the
            // next probe gets ESRCH.
            const std::optional<std::string> line = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
            if (!line)
                return false;
            const std::size_t close = line->rfind(')');
            // In "42 (a) b) Z 1" the last ")" is followed by a blank, so the state letter stands
            // two places after it.
            return close != std::string::npos && close + 2 < line->size() && (*line)[close + 2] == 'Z';
        }
    }

    bool WaitProc::ProcessEnded(std::int64_t pid)
    {
        if (kill(static_cast<pid_t>(pid), 0) != 0)
            return errno == ESRCH;
        // A zombie still accepts signal 0, so a successful probe alone doesn't prove that the
        // process runs.
        return IsZombie(pid);
    }

    bool WaitParentProc::EventHappened()
    {
        const boost::optional<std::int64_t> parent = GetParentPID();
        return !parent || *parent != m_parentPid;
    }

    bool WaitKeyboard::EventHappened()
    {
        // This takes the character from standard input. Both -1, for nothing waiting, and a zero
        // byte count as no key.
        return KeyWasPressed() > 0;
    }
}
