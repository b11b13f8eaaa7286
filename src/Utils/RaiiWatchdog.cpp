/*
 * Starts a thread that waits on an event shared with the guarding object. The destructor signals
 * the event; if the wait times out first, the process is brought down from the watcher thread.
 */
#include "Utils/RaiiWatchdog.h"

#include <cstdlib>

#include <boost/make_shared.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypes.h"
#include "Utils/ThreadRunFn.h"
#include "Utils/ThreadSyncEvent.h"

namespace
{
    void Watch(const boost::shared_ptr<Utils::ThreadSyncEvent>& event, int timeoutMs,
               const boost::function<void ()>& onTimeoutFn)
    {
        // True means signalled in time. After a timeout the event is not looked at again, so a
        // late destructor cannot stop the halt.
        if (event->Wait(static_cast<Platform::dword>(timeoutMs)))
            return;
        ESS_ASSERT(onTimeoutFn && "Timeout in RaiiWatchdog");
        onTimeoutFn();
        ESS_HALT("RaiiWatchdog failed!");
        std::abort();
    }
}

namespace Utils
{
    RaiiWatchdog::RaiiWatchdog(int timeoutMs, const boost::function<void ()>& onTimeoutFn)
        : m_event(boost::make_shared<ThreadSyncEvent>(false))
    {
        boost::shared_ptr<ThreadSyncEvent> event = m_event;
        // The lambda owns copies of the event pointer and the callback, so the thread does not
        // reach into this object.
        m_watcher = CreateThreadRunFn([event, timeoutMs, onTimeoutFn]() { Watch(event, timeoutMs, onTimeoutFn); },
                                      "RaiiWatchdog");
    }

    RaiiWatchdog::~RaiiWatchdog()
    {
        // The signal has to come before the watcher is released, as it is what ends the wait.
        ThreadSyncEvent::Ready(m_event);
        m_watcher.reset();
        m_event.reset();
    }
}
