/*
 * Gives each queue a detached thread that runs its blocks in order. Callers and thread meet in the
 * queue object, whose mutex guards the block list, the reference count and the thread id. The
 * thread, not the last releaser, frees the queue, once the count is zero and the list is empty.
 */
#include "Platform/MacImpl/Dispatch.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/HostSignals.h"
#include "Platform/OsTryCatch.h"

struct dispatch_queue_s
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<boost::function<void ()>> blocks;
    int refs = 1;
    std::thread::id thread;
};

namespace
{
    // The queue's thread: runs blocks until nobody holds the queue and none is left, then frees it.
    void RunQueue(dispatch_queue_t q)
    {
        std::unique_lock<std::mutex> lock(q->mutex);
        for (;;)
        {
            q->wake.wait(lock, [q]() { return !q->blocks.empty() || q->refs == 0; });
            // The wait ended with nothing to run, so the count is zero. Blocks still queued at the
            // last release run first.
            if (q->blocks.empty())
                break;
            boost::function<void ()> block = std::move(q->blocks.front());
            q->blocks.pop_front();
            // Unlocked while the block runs, so it can queue more work or release this very queue.
            lock.unlock();
            Platform::RunGuarded(block, L"dispatch queue block");
            // Destroys what the block captured before locking again; a captured object whose
            // destructor releases the queue would otherwise deadlock.
            block.clear();
            lock.lock();
        }
        lock.unlock();
        delete q;
    }
}

dispatch_queue_t dispatch_queue_create(const char*, dispatch_queue_attr_t)
{
    auto* q = new dispatch_queue_s();
    std::lock_guard<std::mutex> lock(q->mutex);  // the thread's id is set before it looks
    std::thread t;
    {
        // A new thread inherits its creator's signal mask, so the block has to be in place around
        // the thread's construction.
        const Platform::HostSignalsBlocked blocked;
        t = std::thread(RunQueue, q);
    }
    q->thread = t.get_id();
    t.detach();
    return q;
}

void dispatch_retain(dispatch_queue_t queue)
{
    ESS_ASSERT(queue != nullptr);
    std::lock_guard<std::mutex> lock(queue->mutex);
    ESS_ASSERT(queue->refs > 0);
    ++queue->refs;
}

void dispatch_release(dispatch_queue_t queue)
{
    ESS_ASSERT(queue != nullptr);
    std::lock_guard<std::mutex> lock(queue->mutex);
    ESS_ASSERT(queue->refs > 0);
    if (--queue->refs == 0)
        queue->wake.notify_one();
}

void MacStandIn::DispatchAsync(dispatch_queue_t queue, const boost::function<void ()>& block)
{
    ESS_ASSERT(queue != nullptr && block);
    std::lock_guard<std::mutex> lock(queue->mutex);
    ESS_ASSERT(queue->refs > 0);
    queue->blocks.push_back(block);
    queue->wake.notify_one();
}

void MacStandIn::DispatchSync(dispatch_queue_t queue, const boost::function<void ()>& block,
                              const boost::function<void ()>& onWaiting)
{
    // Queuing and waiting here would never finish, as the queue's only thread would be waiting for
    // itself.
    if (OnQueue(queue))
    {
        block();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    DispatchAsync(queue, [&]() {
        block();
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        // Notified under the lock: the waiter cannot return and destroy these local variables
        // until the block has let go of the mutex.
        done.notify_one();
    });
    if (onWaiting)
        onWaiting();
    std::unique_lock<std::mutex> lock(mutex);
    // The flag covers a block that finishes before the wait begins, and spurious wake-ups.
    done.wait(lock, [&finished]() { return finished; });
}

bool MacStandIn::OnQueue(dispatch_queue_t queue)
{
    ESS_ASSERT(queue != nullptr);
    std::lock_guard<std::mutex> lock(queue->mutex);
    return queue->thread == std::this_thread::get_id();
}
