#pragma once
// Plain threads of the utility layer.
//
// CreateThreadRunFn starts a thread named "<name or ThreadRunFn>/<creator's name>" that runs fn and
// then endFn (also when fn throws; the escaping exception then ends the process). It returns once
// the thread runs, or raises Platform::ThreadStartError when it cannot start (neither runs); destroying the handle waits, without limit, for the thread to end (fn must end
// by itself). RunWithTimeout runs fn on the calling thread while a watcher thread calls onError
// once if fn takes longer than timeoutMs; it returns after fn and the watcher have ended.

#include <memory>
#include <string>

#include <boost/function.hpp>

#include "Utils/IBasicInterface.h"

namespace Utils
{
    std::unique_ptr<IVirtualDestroy> CreateThreadRunFn(const boost::function<void ()>& fn,
                                                       const std::string& name = "",
                                                       const boost::function<void ()>& endFn = {});

    // timeoutMs below 0 counts as 0 (one attempt). Over time with an empty onError: fatal "onError".
    void RunWithTimeout(const boost::function<void ()>& fn, int timeoutMs,
                        const boost::function<void ()>& onError);
}
