#include "Utils/ThreadTracking.h"

#include <atomic>

#include "Utils/Notification.h"

namespace
{
    using TrackingNotification =
        Utils::Notification<Utils::ThreadTrackingInfo, Utils::details::NotificationStrategyThreadSafe>;

    // Made on the first call (safe against concurrent first calls), never destroyed.
    TrackingNotification& GetState()
    {
        static TrackingNotification* g_p = new TrackingNotification();
        return *g_p;
    }

    // Set by every AddThreadTracker, never cleared; atomic because any thread may subscribe.
    std::atomic<bool> g_enabled{false};

    Utils::detail::ThreadTracker g_tracker;
}

namespace Utils
{
    NotificationHandle AddThreadTracker(const boost::function<void (const ThreadTrackingInfo&)>& fn)
    {
        g_enabled.store(true);
        TrackingNotification::Fn wrapper;
        if (fn)
            wrapper = [fn](ThreadTrackingInfo info) { fn(info); };
        return GetState().CreateHandle(wrapper, nullptr);
    }

    namespace detail
    {
        ThreadTracker::ThreadTracker() : m_active(g_enabled.load())
        {
            if (m_active)
                GetState().NotifyAll(ThreadTrackingInfo{true});
        }

        ThreadTracker::~ThreadTracker()
        {
            if (m_active)
                GetState().NotifyAll(ThreadTrackingInfo{false});
        }
    }
}
