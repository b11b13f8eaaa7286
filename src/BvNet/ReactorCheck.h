#pragma once
// BvNet::ReactorWatchError: whether epoll watches the two descriptors asio's reactor of a context
// adds when it is made, its wake-up (how another thread's post or stop reaches a blocked loop) and
// its timer (how its timers expire). asio ignores the result of those registrations, so a failed
// one (a user's limit of epoll watches reached, no memory) leaves a loop that no other thread can
// wake or whose timers never fire. Returns "" when both are watched, else why not: "epoll does
// not watch the reactor's <wake-up|timer> (its registration failed)", or "epoll cannot confirm the
// watch of the reactor's <wake-up|timer>: <reason>" when the look itself fails.
//
// Called by the thread that owns the context, after the reactor is made (by the first timer or
// socket) and before any other thread uses the context. Linux only (asio's epoll reactor).

#include <string>

namespace boost { namespace asio { class io_context; } }

namespace BvNet
{
    std::string ReactorWatchError(boost::asio::io_context& io);

    // The reactor's descriptors (for a test that takes a watch away, or diagnostics); timer is -1
    // when the reactor has no timerfd. Same conditions as ReactorWatchError.
    struct ReactorDescriptors
    {
        int epoll;
        int wakeUp;
        int timer;
    };
    ReactorDescriptors ReactorDescriptorsOf(boost::asio::io_context& io);
}
