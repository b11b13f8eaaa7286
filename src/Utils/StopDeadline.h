#pragma once
// The deadline an owner gives the thread stops that run on its thread within a scope: a
// destruction that stops a thread of its own (the UDP log output's) waits for it until the
// scope's deadline at most, instead of its own limit alone. So the owner's bound (the host's
// disconnect, the exit) holds for what it destroys.
//
// Thread: a scope belongs to the thread that made it; a nested scope cannot push the deadline
// later than the enclosing one's.

#include <chrono>
#include <optional>

namespace Utils
{
    class StopDeadline
    {
    public:
        using Clock = std::chrono::steady_clock;

        explicit StopDeadline(Clock::time_point deadline);
        ~StopDeadline();
        StopDeadline(const StopDeadline&) = delete;
        StopDeadline& operator=(const StopDeadline&) = delete;

        // 'own', or the time left until this thread's scope's deadline when that is shorter
        // (never negative).
        static std::chrono::milliseconds Limit(std::chrono::milliseconds own);

    private:
        std::optional<Clock::time_point> m_previous;
    };
}
