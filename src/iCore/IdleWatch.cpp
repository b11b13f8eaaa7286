#include "iCore/IdleWatch.h"

#include <algorithm>
#include <thread>

namespace
{
    using Us = std::chrono::microseconds;

    // The watches weighed, in microseconds, about 1.5 times apart, from the least to the most.
    constexpr std::array<std::uint32_t, 9> c_candidateWatchesUs = {4, 6, 8, 12, 16, 24, 32, 48, 64};

    std::uint32_t ToUs(iCore::IdleWatch::Clock::duration d)
    {
        const auto us = std::chrono::duration_cast<Us>(d).count();
        return us <= 0 ? 0u : static_cast<std::uint32_t>(std::min<decltype(us)>(us, 1000000));
    }
}

void iCore::IdleWatch::GiveWay()
{
    std::this_thread::yield();
}

void iCore::IdleWatch::Remember(Clock::duration gap)
{
    m_gapsUs[static_cast<std::size_t>(m_next)] = ToUs(gap);
    m_next = (m_next + 1) % c_spells;
    m_count = std::min(m_count + 1, c_spells);
    Choose();
}

void iCore::IdleWatch::Choose()
{
    // A spell whose work came within the watch cost the time watched; one whose work came later
    // cost the whole watch, a sleep and a wake-up. The cheapest watch over the remembered spells
    // wins; on a tie, the shorter.
    static_assert(c_candidateWatchesUs.front() * Us(1) == c_minWatch, "the least watch is weighed");
    static_assert(c_candidateWatchesUs.back() * Us(1) == c_maxWatch, "the most watch is weighed");
    const std::uint64_t missed = ToUs(c_sleepCost) + ToUs(c_wakeDelay);
    std::uint64_t best = UINT64_MAX;
    std::uint32_t chosen = c_candidateWatchesUs.front();
    for (const std::uint32_t watch : c_candidateWatchesUs)
    {
        std::uint64_t cost = 0;
        for (int i = 0; i < m_count; ++i)
        {
            const std::uint32_t gap = m_gapsUs[static_cast<std::size_t>(i)];
            cost += gap <= watch ? gap : watch + missed;
        }
        if (cost < best)
        {
            best = cost;
            chosen = watch;
        }
    }
    m_watch = Us(chosen);
}
