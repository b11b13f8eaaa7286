#pragma once
// Scope watchdog: a watcher thread ends the process when this object lives longer than timeoutMs
// (after calling onTimeoutFn when one is given: fatal "RaiiWatchdog failed!"; without one the fatal
// assertion `onTimeoutFn && "Timeout in RaiiWatchdog"`). Destroying it in time disarms it.
// timeoutMs -1 never fires.

#include <memory>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "Utils/IBasicInterface.h"

namespace Utils
{
    class ThreadSyncEvent;

    class RaiiWatchdog : public IVirtualDestroy, boost::noncopyable
    {
    public:
        RaiiWatchdog(int timeoutMs, const boost::function<void ()>& onTimeoutFn);
        ~RaiiWatchdog() override;

    private:
        std::unique_ptr<IVirtualDestroy> m_watcher;
        boost::shared_ptr<ThreadSyncEvent> m_event;
    };
}
