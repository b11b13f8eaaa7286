#pragma once
// Thread tracking: subscribers hear when a thread begins and ends through one process-wide
// thread-safe notification of ThreadTrackingInfo values.
//
// The module's tracker reports only when tracking was enabled (by AddThreadTracker) before it was
// constructed with the module's static objects: a begin report then, an end report at its
// destruction. Tracking enabled later reports nothing. Any thread may subscribe.

#include <boost/function.hpp>

#include "Utils/NotificationHandle.h"

namespace Utils
{
    struct ThreadTrackingInfo
    {
        bool m_begin;  // true: the thread begins; false: it ends
    };

    // Enables tracking and subscribes fn (an empty fn is the fatal "fn") for the handle's lifetime.
    NotificationHandle AddThreadTracker(const boost::function<void (const ThreadTrackingInfo&)>& fn);

    namespace detail
    {
        // The tracker's kind; the module holds one as a static object, tests make their own.
        class ThreadTracker
        {
        public:
            ThreadTracker();   // reports a begin when tracking is enabled now
            ~ThreadTracker();  // reports an end when the constructor reported a begin
            ThreadTracker(const ThreadTracker&) = delete;
            ThreadTracker& operator=(const ThreadTracker&) = delete;

        private:
            const bool m_active;
        };
    }
}
