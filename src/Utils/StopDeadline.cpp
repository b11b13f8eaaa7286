/*
 * Keeps one optional deadline per thread: a scope saves and tightens it, its destructor restores
 * the saved one, and Limit turns it into a wait. Scopes must therefore end in reverse order.
 */
#include "Utils/StopDeadline.h"

#include <algorithm>

namespace Utils
{
    namespace
    {
        thread_local std::optional<StopDeadline::Clock::time_point> t_deadline;
    }

    StopDeadline::StopDeadline(Clock::time_point deadline) : m_previous(t_deadline)
    {
        t_deadline = m_previous ? std::min(*m_previous, deadline) : deadline;
    }

    StopDeadline::~StopDeadline()
    {
        t_deadline = m_previous;
    }

    std::chrono::milliseconds StopDeadline::Limit(std::chrono::milliseconds own)
    {
        if (!t_deadline)
            return own;
        using std::chrono::milliseconds;
        const auto left = std::chrono::duration_cast<milliseconds>(*t_deadline - Clock::now());
        // 'own' must not be negative, as std::clamp needs ordered bounds.
        return std::clamp(left, milliseconds(0), own);
    }
}
