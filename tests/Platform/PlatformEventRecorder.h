/*
 * Collects the events of type T sent while the recorder lives, in order of arrival, for tests to
 * count or inspect.
 */
#pragma once
// Records the platform events of one type while it lives.

#include <vector>

#include "Platform/PlatformEvents.h"

namespace PlatformTest
{
    template<class T>
    class EventRecorder
    {
    public:
        EventRecorder()
            : m_handle(Platform::Notifications().Get<T>().m_notification.CreateHandle(
                  [this](T e) { m_events.push_back(e); }))
        {
        }

        std::size_t Count() const { return m_events.size(); }

        std::vector<T> m_events;

    private:
        // Declared after the vector so that it is destroyed first: the callback writes to m_events
        // through this.
        Utils::NotificationHandle m_handle;
    };
}
