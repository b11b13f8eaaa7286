#pragma once
// Turns a blocking platform wait into a callback on the callback's own thread.
//
// AsyncWaitable takes the waitable, starts a thread "<m_threadName or AsyncWaitable>/<creator>"
// that waits on it (one unbounded wait when the waitable can be broken, else bounded waits of
// m_pollIntervalMs) and, when the awaited thing happens, posts the callback once through its
// cross-thread reference and ends. A negative m_pollIntervalMs polls without a limit: the polling
// kinds (BreakStopsPolling) in one wait, any other kind in steps of 300 ms. Destroying the
// returned handle stops the watcher: with m_waitOnDestroy false it breaks the wait (or ends the
// polling after at most one more interval, or step, and breaks the polling kinds' own loop at
// once), with true it waits until the thing happens by itself; either way no call is made from
// then on.
// The destructor returns after the watcher thread has ended; then the waitable is destroyed.
// A null waitable is the fatal assertion "m_waitable".

#include <memory>
#include <string>

#include <boost/function.hpp>

#include "Platform/PlatformWaitable.h"
#include "Utils/CrossThreadRef.h"
#include "Utils/IBasicInterface.h"

namespace Utils
{
    struct AsyncWaitableSetup
    {
        CtRefImpl::CrossThreadRef<boost::function<void ()>> m_callback;
        bool m_waitOnDestroy = false;
        int m_pollIntervalMs = 100;  // negative: without a limit (see above)
        std::string m_threadName;  // empty: "AsyncWaitable"
    };

    std::unique_ptr<IVirtualDestroy> AsyncWaitable(std::unique_ptr<Platform::IBreakingWaitable>&& waitable,
                                                   const AsyncWaitableSetup& setup);
}
