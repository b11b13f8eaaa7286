// How long an idle loop watches before it sleeps: long enough to catch work that comes back soon
// and regularly, not at all when work comes late or at random, always within its bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "iCore/IdleWatch.h"

using iCore::IdleWatch;
using us = std::chrono::microseconds;

namespace
{
    struct Spells
    {
        int count;
        int gapUs;  // work came this long after the loop ran out of it
    };

    struct Case
    {
        const char* what;
        std::vector<Spells> slept;  // idle spells, in order
        int watchUs;                // the watch after them
    };
}

TEST(IdleWatchTest, WatchesForWhatCostsLeastOverRecentSpells)
{
    const int min = static_cast<int>(std::chrono::duration_cast<us>(IdleWatch::c_minWatch).count());
    const int max = static_cast<int>(std::chrono::duration_cast<us>(IdleWatch::c_maxWatch).count());
    ASSERT_EQ(4, min);
    ASSERT_EQ(64, max);
    const int all = IdleWatch::c_spells;
    const std::vector<Case> cases = {
        {"a new loop watches the least", {}, min},
        {"work that keeps coming back 40 us after: the watch covers it", {{all, 40}}, 48},
        {"one such spell is enough to start with", {{1, 20}}, 24},
        {"work that comes long after: the loop sleeps at once", {{all, 500}}, min},
        {"work that comes later than a sleep and a wake-up cost: no watch", {{all, 80}}, min},
        {"work just within the longest watch: the longest", {{all, 58}}, max},
        {"soon three times in four: still worth watching for", {{all / 4, 1000}, {all - all / 4, 20}}, 24},
        {"late three times in four: not worth it", {{all / 4, 20}, {all - all / 4, 1000}}, min},
        {"what came before the last spells is forgotten", {{all, 20}, {all, 1000}}, min},
        {"a quiet loop stays at the least", {{all, 1000000}}, min},
    };
    for (const Case& c : cases)
    {
        IdleWatch watch;
        for (const Spells& s : c.slept)
            for (int i = 0; i < s.count; ++i)
                watch.Slept(us(s.gapUs));
        EXPECT_EQ(us(c.watchUs), watch.Watch()) << c.what;
    }
}

TEST(IdleWatchTest, WorkFoundAtOnceLeavesTheWatchAlone)
{
    // Teach it to watch, then let work be found at once many times: immediate finds neither move
    // the watch nor push the learnt spells out.
    IdleWatch watch;
    for (int i = 0; i < IdleWatch::c_spells; ++i)
        watch.Slept(us(20));
    const auto learnt = watch.Watch();
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(watch.WatchFor(IdleWatch::Clock::now(), 1, []() { return true; }));
    EXPECT_EQ(learnt, watch.Watch());
}
