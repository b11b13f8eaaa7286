#pragma once
// A stand-in for the serial dispatch queues of libdispatch, with the same names and ownership
// rules: dispatch_queue_create returns a queue owned by the caller (one reference), released with
// dispatch_release. Each queue runs its blocks one at a time, in order, on a thread of its own,
// which ends after the last reference is gone and the queued blocks have run (also when the last
// release comes from a block of the queue itself). Any thread may use a queue it holds a
// reference to.

#include <boost/function.hpp>

struct dispatch_queue_s;
using dispatch_queue_t = dispatch_queue_s*;
using dispatch_queue_attr_t = const void*;

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);  // serial
void dispatch_retain(dispatch_queue_t queue);
void dispatch_release(dispatch_queue_t queue);

namespace MacStandIn
{
    void DispatchAsync(dispatch_queue_t queue, const boost::function<void ()>& block);
    // Runs the block on the queue and waits for it; from a block of the same queue it runs at once.
    // 'onWaiting' (when set) runs on the caller once the block is queued, before the caller waits.
    void DispatchSync(dispatch_queue_t queue, const boost::function<void ()>& block,
                      const boost::function<void ()>& onWaiting = {});
    bool OnQueue(dispatch_queue_t queue);  // whether the caller is a block of the queue
}
