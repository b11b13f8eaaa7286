/*
 * Posts a function to the network thread's loop and blocks the caller on a shared event.
 */
#include "BvNet/RunBlocked.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include "Utils/ThreadSyncEvent.h"

namespace BvNet
{
    RunBlocked::RunBlocked() : m_thread(NetThread::Instance()) {}

    RunBlocked::RunBlocked(const Utils::SafeRef<NetThread>& thread) : m_thread(thread) {}

    void RunBlocked::Run(const boost::function<void ()>& fn) const
    {
        auto done = boost::make_shared<Utils::ThreadSyncEvent>(true);
        // The captured copy keeps the event alive if the waiter returns before Ready finishes.
        boost::asio::post(m_thread->GetIoService(), [done, fn]() {
            fn();
            Utils::ThreadSyncEvent::Ready(done);
        });
        // On the network thread this would block the loop that must run the handler.
        done->Wait(Utils::ThreadSyncEvent::c_infinite);
    }
}
