// The send backlog over random link schedules (BacklogSimulation.h: RandomSchedule), seeded and
// repeatable, in shards that CTest runs side by side. For every ping whose reply falls within the
// run the envelope's figure is computed from the schedule: where it is within 7 s the ping waits no
// longer than the figure (so its reply comes within the 8 s time-out), and any that waits longer
// fails; outside it a ping that is late (its session ends, the next one carries data) has a line
// saying why; everywhere writes keep completing and a full backlog always has its next check armed.
// A failing seed prints its schedule as a grid row's text. Each shard prints a line of its figures
// ("random| ..."): its seeds, the pings inside and outside the envelope, those late inside and the
// most past the figure, the longest wait inside. BV_BACKLOG_SCHEDULES sets how many schedules the
// shards run in all, BV_BACKLOG_FIRST_SEED the seed they begin at (0 by default): any range of
// seeds can be run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VdiCommon/BacklogSimulation.h"

namespace BacklogRandom
{
    using namespace BacklogSim;

    constexpr std::uint64_t c_shards = 40;

    // Whether the schedule of 'seed' keeps the envelope's promise; counts its pings.
    struct Tally
    {
        int inside = 0;
        int outside = 0;
        int late = 0;        // outside: sessions that end
        int lateInside = 0;  // inside: waited longer than the envelope's figure
        std::uint32_t longestInside = 0;
        double mostOver = 0;  // inside: the most a wait passed its figure by, in ms
    };

    bool Kept(std::uint64_t seed, Tally& tally)
    {
        const Schedule schedule = RandomSchedule(seed);
        const Seen seen = Simulation(schedule).Run();
        bool failed = false;
        bool allInside = true;
        for (const PingSeen& p : seen.pings)
        {
            if (p.writtenAt + c_replyTimeoutMs > schedule.runMs)
                continue;  // the run ends before its reply is due
            const double envelope = Envelope(schedule, p.writtenAt);
            if (envelope > c_envelopeMs)
            {
                ++tally.outside;
                allInside = false;
                if (p.wait <= c_replyTimeoutMs)
                    continue;
                ++tally.late;  // its session ends: a line says why before its reply is due
                failed = failed || !Told(seen, p.writtenAt);
                continue;
            }
            ++tally.inside;
            tally.longestInside = std::max(tally.longestInside, p.wait);
            if (p.wait <= envelope)
                continue;
            ++tally.lateInside;  // inside, a wait longer than its figure breaks the promise
            tally.mostOver = std::max(tally.mostOver, p.wait - envelope);
            std::printf("seed %llu: the ping at %u ms waited %u ms, its envelope %.0f ms\n",
                        static_cast<unsigned long long>(seed), p.writtenAt, p.wait, envelope);
            failed = true;
        }
        // Always a next step; where every ping is inside, a write completes in every 30 s.
        failed = failed || seen.uncheckedMs != 0 || (allInside && seen.longestQuiet >= c_progressMs);
        if (failed)
            std::printf("seed %llu: %s, longest quiet %u ms, full and unchecked %u ms\n",
                        static_cast<unsigned long long>(seed), Describe(schedule).c_str(), seen.longestQuiet,
                        seen.uncheckedMs);
        return !failed;
    }

    // BV_BACKLOG_SCHEDULES (a number) sets how many schedules all shards run together; by default
    // 20,000 in the optimised build, 1,000 in the instrumented ones.
    std::uint64_t SchedulesPerShard()
    {
        const char* text = std::getenv("BV_BACKLOG_SCHEDULES");
        const std::uint64_t total = text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
        return std::max<std::uint64_t>(total != 0 ? total : BV_BACKLOG_SCHEDULES_DEFAULT, c_shards) / c_shards;
    }

    // BV_BACKLOG_FIRST_SEED (a number): the first seed of the range; 0 by default.
    std::uint64_t FirstSeed()
    {
        const char* text = std::getenv("BV_BACKLOG_FIRST_SEED");
        return text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
    }

    class SendBacklogRandomTest : public ::testing::TestWithParam<std::uint64_t>
    {
    };

    TEST_P(SendBacklogRandomTest, InsideTheEnvelopeEveryReplyIsInTimeAndWritesAlwaysComplete)
    {
        Tally tally;
        const std::uint64_t perShard = SchedulesPerShard();
        const std::uint64_t first = FirstSeed() + GetParam() * perShard;
        for (std::uint64_t seed = first; seed < first + perShard; ++seed)
            EXPECT_TRUE(Kept(seed, tally)) << "seed " << seed;
        std::printf("random| seeds %llu-%llu (%llu) | pings inside %d, outside %d (late %d) | late inside %d "
                    "(the most past its envelope %.0f ms) | longest wait inside %u ms\n",
                    static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + perShard - 1),
                    static_cast<unsigned long long>(perShard), tally.inside, tally.outside, tally.late,
                    tally.lateInside, tally.mostOver, tally.longestInside);
    }

    INSTANTIATE_TEST_SUITE_P(Shards, SendBacklogRandomTest, ::testing::Range<std::uint64_t>(0, c_shards));

    // Not a check: a seed's schedule and its run, a line every 100 ms and at each ping (what waits,
    // the allowance, the rates shown, the hold's state; with BV_BACKLOG_TRACE_ALL set, a line at
    // every step the run takes), for reading a failure. Run by hand:
    //   BV_BACKLOG_TRACE=<seed> VdiCommon_tests --gtest_also_run_disabled_tests
    //       --gtest_filter='*DISABLED_PrintsTheSeedItIsGiven'
    TEST(SendBacklogRandomTraceTest, DISABLED_PrintsTheSeedItIsGiven)
    {
        const char* text = std::getenv("BV_BACKLOG_TRACE");
        const Schedule schedule = RandomSchedule(text != nullptr ? std::strtoull(text, nullptr, 10) : 0);
        std::printf("%s\n", Describe(schedule).c_str());
        Simulation simulation(schedule);
        const bool every = std::getenv("BV_BACKLOG_TRACE_ALL") != nullptr;
        simulation.Trace([every](std::uint32_t t, const SendBacklog& b) {
            if (!every && t % 100 != 0 && t % c_pingEveryMs > 2)
                return;
            std::printf("t %u | waiting %llu (%zu) | allowance %llu | link %llu pace %llu period %u start %d | "
                        "%s%s need %llu\n",
                        t, static_cast<unsigned long long>(b.Pace().Waiting()), b.Count(),
                        static_cast<unsigned long long>(b.Allowance()),
                        static_cast<unsigned long long>(b.Pace().LinkRate()),
                        static_cast<unsigned long long>(b.Pace().Pace()), b.Pace().Period(), b.Pace().StartOnly() ? 1 : 0,
                        b.Full() ? "full" : "open", b.Probing() ? " probing" : "",
                        static_cast<unsigned long long>(b.NeedSeen()));
        });
        const Seen seen = simulation.Run();
        for (const PingSeen& p : seen.pings)
            std::printf("ping at %u waited %u (envelope %.0f)\n", p.writtenAt, p.wait, Envelope(schedule, p.writtenAt));
    }

    // Schedules beyond the default range, one or more for each shape that strains the model or its
    // envelope: a stop's probe that may pass for a need (a timer host's tick right after the link
    // resumes, two long stops, two stops on a slow link whose probes end near each other, a stop the
    // start meets and a link that resumes with results a stall time apart); batching hosts whose
    // need changes, begins during a stop, grows by more than a quarter while a ping waits or while it
    // is learnt above the cap, lies a write above the cap, or lies within what is kept when a stop
    // lowers the pace; pings that wait through a whole stop; falls of 7 to 40 times just before a
    // ping (late, with their line; the first quiet at the new pace a period, no batch); a fast timer
    // host's period; a start whose first results come within a stop, or right after a link resumed
    // (read as a slow one), or a short stop within the start's ramp; the start's probe grown to the
    // top mark through a stop; batching hosts whose waits for more would pass for their period; a
    // stop that begins a moment before later results can show the link; stretches shorter than the
    // rate's windows between stops; a slow link whose writes each take longer than the stall time.
    TEST(SendBacklogRandomSeedsTest, SchedulesOfEveryHardShapeKeepTheEnvelope)
    {
        const std::uint64_t seeds[] = {20454,  22202,  30530,  30534,  32409,  42274,  59717,  86858,  87243,
                                       98753,  99162,  105018, 109082, 118210, 1003,   1316,   7395,   11213,
                                       14187,  241582, 554944, 710690, 716585, 878393, 950214, 937554, 995971,
                                       33586,  99489,  276035, 283746, 393848, 478142, 746834, 885133, 902260,
                                       178631, 479377, 520071, 114604, 114606, 156827, 1178532,
                                       1271568, 2385072, 2499407, 2585661, 7293908, 7003272, 7014033, 7025376,
                                       7033376, 7034624};
        Tally tally;
        for (const std::uint64_t seed : seeds)
            EXPECT_TRUE(Kept(seed, tally)) << "seed " << seed;
    }
}
