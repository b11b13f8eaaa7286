/*
 * Factories that check their arguments and wrap a polling object as an IBreakingWaitable. Bad
 * input comes back as a result with a null waitable and a text, not as an exception, so callers
 * must look at the result before waiting.
 */
#include "Platform/PlatformWaitable.h"

#include <limits>
#include <sys/types.h>

#include "Platform/PlatformProcess.h"
#include "Platform/PosixImpl/PollingWaitables.h"
#include "Platform/PosixImpl/WaitNamedMutex.h"

namespace Platform
{
    namespace
    {
        WaitableResult Failed(const wchar_t* text) { return {nullptr, text}; }

        // Ownership moves into the result; the empty text goes with a waitable that was made.
        WaitableResult Made(std::unique_ptr<IBreakingWaitable> waitable) { return {std::move(waitable), {}}; }
    }

    WaitableResult WaitableThread(void*)
    {
        return Failed(L"Not implemented");
    }

    WaitableResult WaitableProcess(long long pid)
    {
        // 0 and negative ids would probe process groups, larger ones a truncated id.
        if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
            return Failed(L"Invalid PID");
        return Made(std::make_unique<WaitProc>(pid));
    }

    WaitableResult WaitableParentProcess()
    {
        const boost::optional<std::int64_t> parent = GetParentPID();
        if (!parent)
            return Failed(L"Can't get parent PID");
        // The parent id is taken now and kept as the reference: a parent that ended before this
        // call goes unnoticed.
        return Made(std::make_unique<WaitParentProc>(*parent));
    }

    WaitableResult WaitableNamedMutex(const std::string& name)
    {
        if (name.empty())
            return Failed(L"Name must be not empty");
        return Made(std::make_unique<WaitNamedMutex>(name));
    }

    WaitableResult WaitableKeyboard()
    {
        return Made(std::make_unique<WaitKeyboard>());
    }
}
