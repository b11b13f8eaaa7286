#pragma once
// Waitable objects: an event a thread can wait for with a time limit (Platform::Interval in
// milliseconds, c_infinite for none) and that another thread can break off.
//
// The factories build them and report a failure as text (the object is then null):
//   WaitableThread      never ("Not implemented")
//   WaitableProcess     the end of a process (a zombie counts as ended): "Invalid PID" for an id
//                       that is not a process id (0, negative, or beyond the system's range)
//   WaitableParentProcess  the end of the parent (the parent id changes): "Can't get parent PID"
//   WaitableNamedMutex  acquiring a named mutex (opened, not created): "Name must be not empty";
//                       the opening errors of NamedMutexEx are raised, not returned
//   WaitableKeyboard    a key press on the console
// Break() of the polling kinds may come from any thread and makes the running and every later
// Wait answer false (BreakStopsPolling() says so); BreakIsSupported() is false for all of them, so
// a watcher polls with bounded waits. The named-mutex kind is used by one thread at a time (see
// WaitNamedMutex.h): its Break() releases the mutex it took.

#include <memory>
#include <string>

#include "Platform/PlatformTypes.h"
#include "Utils/IBasicInterface.h"

namespace Platform
{
    class IWaitable : public Utils::IBasicInterface
    {
    public:
        // True when the event happened; false when the time ran out or the wait was broken off.
        virtual bool Wait(const Interval& limit) = 0;
    };

    class IBreakingWaitable : public IWaitable
    {
    public:
        virtual void Break() = 0;
        // Whether Break() interrupts a wait without a limit; when false, wait in bounded steps.
        virtual bool BreakIsSupported() const { return false; }
        // Whether Break() may come from another thread during a Wait and ends it, and every later
        // one, within a poll period (the polling kinds); when false, only the waiting thread may
        // call Break().
        virtual bool BreakStopsPolling() const { return false; }
    };

    struct WaitableResult
    {
        std::unique_ptr<IBreakingWaitable> m_waitable;  // null on failure
        std::wstring m_error;                           // empty on success
    };

    WaitableResult WaitableThread(void* thread);
    WaitableResult WaitableProcess(long long pid);
    WaitableResult WaitableParentProcess();
    WaitableResult WaitableNamedMutex(const std::string& name);
    WaitableResult WaitableKeyboard();
}
