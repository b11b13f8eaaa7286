// The send backlog across a grid of simulated hosts (BacklogSimulation.h): steady links of 4 KB/s
// to 4 MB/s, hosts that complete in batches or every T ms, links that pause, fall, stop twice alike,
// and hosts whose batching ends. For every ping the envelope's figure is computed from the row
// (BacklogSim::Envelope, the header's formula): the ping's wait is within it (and a little slack for
// the checks' steps), within the reply time-out where the figure is, and on every host writes keep
// completing and a full backlog always has its next check armed; a late ping outside the figure has
// a line saying why before its reply is due. Each row prints a line of what it saw ("grid| ...").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "VdiCommon/BacklogSimulation.h"

namespace BacklogGrid
{
    using namespace BacklogSim;

    constexpr std::uint32_t c_slackMs = 1000;  // the stall check's and the probe's steps, a window's lag

    struct Row
    {
        std::string name;
        Schedule schedule;
        double carriedShare = 0;  // of what the link allowed, at least (a timer host is given what its link carries)
    };

    void PrintTo(const Row& r, std::ostream* out) { *out << r.name << " " << BacklogSim::Describe(r.schedule); }

    // A steady link of 'rate' with stops {at, ms}, then a fall to 'fallRate' at 'fallAt'.
    Schedule Link(std::uint64_t rate, std::vector<std::pair<std::uint32_t, std::uint32_t>> stops = {},
                  std::uint64_t fallRate = 0, std::uint32_t fallAt = 0)
    {
        Schedule s;
        auto rateAt = [&](std::uint32_t t) { return fallRate != 0 && t >= fallAt ? fallRate : rate; };
        std::vector<std::uint32_t> moments{0};
        for (const auto& stop : stops)
        {
            moments.push_back(stop.first);
            moments.push_back(stop.first + stop.second);
        }
        if (fallRate != 0)
            moments.push_back(fallAt);
        std::sort(moments.begin(), moments.end());
        for (const std::uint32_t t : moments)
        {
            bool stopped = false;
            for (const auto& stop : stops)
                stopped = stopped || (t >= stop.first && t < stop.first + stop.second);
            s.rates.push_back({t, stopped ? 0 : rateAt(t)});
        }
        return s;
    }

    Schedule WithLag(Schedule s, std::vector<LagAt> lags, std::uint32_t blastAt = 0)
    {
        s.lags = std::move(lags);
        s.blastAt = blastAt;
        return s;
    }

    Schedule Every(Schedule s, std::uint32_t every)
    {
        s.every = every;
        return s;
    }

    std::string RateName(std::uint64_t rate)
    {
        return rate >= 1000000 ? std::to_string(rate / 1000000) + "MB" : std::to_string(rate / 1000) + "KB";
    }

    std::string MsName(std::uint32_t ms)
    {
        return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
    }

    std::vector<Row> Grid()
    {
        const std::uint64_t rates[] = {16000, 32000, 64000, 100000, 1000000, 4000000};
        std::vector<Row> rows;
        for (const std::uint64_t rate : rates)
            for (const std::size_t lag : {1u, 150u, 250u, 500u, 900u})
                rows.push_back({"Link" + RateName(rate) + "Lag" + std::to_string(lag), WithLag(Link(rate), {{0, lag}})});
        // "Start": the blast begins at 11.7 s and the link pauses 100 ms into it, so the 12 s ping
        // meets the pause before any pace is known; "Mid": the 24 s ping is written in the pause.
        for (const std::uint64_t rate : rates)
            for (const std::uint32_t pause : {300u, 1000u, 3000u})
            {
                const std::string name = "Link" + RateName(rate) + "Lag1Pause" + MsName(pause);
                rows.push_back({name + "Start", WithLag(Link(rate, {{11800, pause}}), {}, 11700)});
                rows.push_back({name + "Mid", Link(rate, {{23500, pause}})});
            }
        rows.push_back({"Link4MBTo64KBAt22500ms", Link(4000000, {}, 64000, 22500)});
        rows.push_back({"Link4MBTo64KBAt23500ms", Link(4000000, {}, 64000, 23500)});
        rows.push_back({"Link1MBPause1sAt14sTo100KBAt20s", Link(1000000, {{14000, 1000}}, 100000, 20000)});
        rows.push_back({"Link4MBPause1sAt14sTo100KBAt20s", Link(4000000, {{14000, 1000}}, 100000, 20000)});
        rows.push_back({"Link1MBPause1sAt14sTo100KBAt17s", Link(1000000, {{14000, 1000}}, 100000, 17000)});
        // Sparse results: ten writes every 260 ms (61.5 KB/s), every second (16 KB/s).
        rows.push_back({"Every260msLink61KB", Every(Link(61538), 260)});
        rows.push_back({"Every1sLink16KB", Every(Link(16000), 1000)});
        rows.push_back({"Every300msLink64KBStop4500msAtThePing", Every(Link(64000, {{11500, 4500}}), 300)});
        // Links below 6.4 KB/s, whose results come more than 250 ms apart.
        for (const std::uint64_t rate : {4000u, 5000u, 6000u})
            rows.push_back({"Link" + RateName(rate), Link(rate)});
        // Two equal stops, then a longer one that the 24 s ping meets.
        rows.push_back({"Link64KBTwoStops3sThen5s", Link(64000, {{5000, 3000}, {13000, 3000}, {23500, 5000}})});
        rows.push_back({"Link100KBTwoStops3sThen5s", Link(100000, {{5000, 3000}, {13000, 3000}, {23500, 5000}})});
        rows.push_back({"Link64KBTwoStops2sThen5500ms", Link(64000, {{5000, 2000}, {13000, 2000}, {23500, 5500}})});
        // A host that batched 250 writes, then completes at once; a 1.5 s stop at the 36 s ping.
        rows.push_back({"Link64KBLag250UntilFourteenSecondsStop1500ms",
                        WithLag(Link(64000, {{35500, 1500}}), {{0, 250}, {14000, 0}})});
        // A need at the reply budget's edge, the stop at the 24 s ping letting a probe past it.
        rows.push_back({"Link64KBLag200Stop1500ms", WithLag(Link(64000, {{23500, 1500}}), {{0, 200}})});
        rows.push_back({"Link64KBLag250Stop700ms", WithLag(Link(64000, {{23500, 700}}), {{0, 250}})});
        // Falls to 8 KB/s, whose results come further apart than the stall time the faster link set:
        // no batch, and the rate shown follows the fall.
        rows.push_back({"Link77KBTo8KBAt23352ms", Link(77000, {}, 8000, 23352)});
        rows.push_back({"Link64KBTo8KBAt11500ms", Link(64000, {}, 8000, 11500)});
        // Outside the envelope, honestly figured: a 13 KB/s link stopped for 8 s that comes back at
        // 3.9 MB/s while the host keeps 402 writes (the need offered at the slow rate shown before
        // the stop); the blast inside a 9 s stop behind a host that completes every 941 ms (the probe
        // grows past the cap until the first tick after the stop); a fall to 5 KB/s just before the
        // ping (what was kept at 64 KB/s, and the probe until the first result at 5 KB/s).
        rows.push_back({"Link13KBStop8sThen4MBLag402",
                        {{{0, 13048}, {5256, 0}, {13096, 3930412}, {33491, 113451}}, {{10375, 402}}, 0, 3981, 34000}});
        rows.push_back({"Every941msLink52KBBlastInA9sStop", {{{0, 51900}, {3542, 0}, {12284, 51900}}, {}, 941, 8087, 34000}});
        rows.push_back({"Link64KBTo5KBAt23500ms", Link(64000, {}, 5000, 23500)});
        // A long quiet is no timer host's period: a host that keeps 161 writes behind 3.5 MB/s, a
        // 10.6 s stop that the 24 s ping meets, the ping then among the writes the host keeps (what
        // is kept fell with the stop), the need growing to 568 before it goes; a host whose need
        // falls from 923 to 533 writes during a 5 s stop, learnt again past the cap. Each step of
        // learning is a stall of 100 ms, not of the stop's second.
        rows.push_back({"Link3MBLag161Stop10sThenLag568",
                        {{{0, 3567038}, {16660, 0}, {27293, 3567038}}, {{0, 161}, {30013, 568}}, 0, 8187, 34000}});
        // A need that falls to a write above the cap (from 682 writes to 246, behind 7 MB/s), whose
        // batches end where the hold ends: learnt after one wait at the cap, not one per batch.
        rows.push_back({"Link7MBLag682ThenAWriteAboveTheCap",
                        {{{0, 7496167}, {9032, 6924570}, {32950, 0}}, {{0, 682}, {16108, 246}}, 0, 10477, 34000}});
        rows.push_back({"Lag923To533InA5sStop",
                        {{{0, 837397}, {8663, 58030}, {10862, 6020988}, {15210, 0}, {20508, 875805}},
                         {{0, 923}, {16146, 533}},
                         0,
                         2249,
                         34000}});
        // A stop's probe is no need, whatever comes right after: a timer host's tick right after the
        // link resumes from a 9 s stop that the blast began in, then a second stop; a 290 KB/s link
        // whose two long stops the probe grows through (the 24 s ping written 4.9 s into the second):
        // the second probe waits at the cap as the first did.
        rows.push_back({"Every177msTickRightAfterAStopThenAStop",
                        {{{0, 4817577}, {1811, 0}, {10826, 4817577}, {15195, 0}, {17329, 211805}, {17550, 95949}},
                         {},
                         177,
                         2539,
                         34000}});
        // Two stops 3.3 s apart on a 6.8 KB/s link, the second probe ending near where the first
        // did: levels a step apart are a host's, these are the stops'.
        rows.push_back({"Link6KBTwoStops3sApart",
                        {{{0, 117339}, {10060, 6840}, {14042, 0}, {15131, 6840}, {18385, 0}, {20869, 6840}, {31523, 25897}},
                         {},
                         0,
                         6064,
                         34000}});
        rows.push_back({"Link290KBTwoLongStops",
                        {{{0, 290685}, {7685, 0}, {14961, 290685}, {19112, 0}, {27419, 290685}}, {}, 0, 6439, 34000}});
        // A second stop that begins before the link drained what the first one's probe let wait (an
        // 8.3 s stop, then one of 4.7 s that ends just before the 24 s ping, at 188 KB/s): the
        // second probe lets no more than the cap wait above where it began until the host has been
        // quiet 4 s, whatever level the first one ended at.
        rows.push_back({"Link188KBSecondStopBeforeTheFirstDrained",
                        {{{0, 187857}, {8057, 0}, {16372, 187857}, {19293, 0}, {23948, 187857}}, {}, 0, 1575, 34000}});
        // A probe stopped at the top mark shows where it stopped, not a host's level: the blast just
        // before a 7.3 s stop, the start's probe growing to the top mark through it, then a host that
        // keeps 476 writes completing down to three quarters of them (below half the top mark) and
        // its need changing to 300 writes (learnt without a second wait at the cap); a host that
        // completes every 719 ms whose start's probe and the next reach the top mark through a 9 s
        // stop and a second one (two top-mark levels are no need).
        rows.push_back({"StartToTheTopMarkThroughAStopThenLag476",
                        {{{0, 326933}, {461, 3860156}, {5826, 0}, {13163, 3860156}}, {{0, 476}, {15343, 300}}, 0, 2588, 34000}});
        rows.push_back({"Every719msStartToTheTopMarkThroughTwoStops",
                        {{{0, 4065741}, {2784, 320035}, {6657, 0}, {15534, 320035}, {16131, 0}, {18508, 320035}, {23270, 104628}},
                         {},
                         719,
                         6659,
                         34000}});
        // A batching host's wait for more after its batch (whose results came one by one at the
        // link's pace) is no period, or each stall would wait longer than the last: a host that keeps
        // 152 writes behind a fall from 6 MB/s to 271 KB/s at the end of a 5.5 s stop (the 12 s ping
        // among the writes it keeps once the stop's writes drain); one that keeps 153 behind 67 KB/s.
        rows.push_back({"Lag152AfterAStopThatEndsInAFallTo271KB",
                        {{{0, 5969153}, {6627, 0}, {12170, 271458}, {30902, 4028}, {31343, 0}}, {{0, 152}}, 0, 4875, 34000}});
        rows.push_back({"Lag153Behind67KBWithAStop",
                        {{{0, 81805}, {723, 0}, {1659, 81805}, {6454, 67562}, {14164, 0}, {16493, 67562}, {27449, 276003}},
                         {{0, 153}, {29275, 195}},
                         0,
                         7918,
                         34000}});
        // A burst of results is no rate: a 12 KB/s link whose host buffer takes the first 256 KiB at
        // once, the module blasting after 10 s of quiet.
        {
            Schedule burst = WithLag(Link(12000), {}, 10000);
            burst.atOnce = 256 * 1024;
            rows.push_back({"Link12KBFirst256KiBAtOnce", burst});
        }
        // A host that completes every 710 or 581 ms what its link carried since its last tick (85 KB/s,
        // a 2 s stop at 4.6 s, then 206 KB/s) is given what its link carries in its period besides
        // what is kept: it carries at least half of what its link allows.
        for (const std::uint32_t every : {710u, 581u})
            rows.push_back({"Every" + MsName(every) + "Link85KBStop2sThen206KB",
                            Every(Link(85000, {{4600, 2000}}, 206000, 6600), every), 0.5});
        // Outside the envelope, with the line before the reply is due: a fall from 415 KB/s to
        // 20.5 KB/s just before the first ping (what was kept for the fast link drains in 9 s).
        rows.push_back({"Link415KBTo20KBJustBeforeThePing",
                        {{{0, 1692054}, {244, 8180}, {524, 0}, {3441, 414786}, {11800, 20507}}, {}, 0, 5098, 34000}});
        return rows;
    }

    class SendBacklogGridTest : public ::testing::TestWithParam<Row>
    {
    };

    TEST_P(SendBacklogGridTest, PingsWaitWithinTheEnvelopeAndWritesAlwaysComplete)
    {
        const Row& row = GetParam();
        const Seen seen = Simulation(row.schedule).Run();
        std::uint32_t longest = 0;
        double figure = 0;
        bool inside = true;
        for (const PingSeen& p : seen.pings)
        {
            const double envelope = Envelope(row.schedule, p.writtenAt);
            if (p.wait >= longest)
            {
                longest = p.wait;
                figure = envelope;
            }
            if (p.writtenAt + c_replyTimeoutMs > row.schedule.runMs)
                continue;  // the run ends before its reply is due
            inside = inside && envelope <= c_envelopeMs;
            if (envelope > c_envelopeMs)
            {
                // A late ping outside the envelope has a line saying why before its reply is due.
                EXPECT_TRUE(p.wait <= c_replyTimeoutMs || Told(seen, p.writtenAt))
                    << "the ping at " << p.writtenAt << " ms, late with no line";
                continue;
            }
            EXPECT_LE(p.wait, envelope + c_slackMs) << "the ping at " << p.writtenAt << " ms";
            EXPECT_LE(p.wait, c_replyTimeoutMs) << "the ping at " << p.writtenAt << " ms, envelope " << envelope;
        }
        std::printf("grid| %-44s | %6u ms (envelope %8.0f ms) | %8.2f MB | %6llu KiB\n", row.name.c_str(), longest,
                    std::min(figure, 99999999.0), static_cast<double>(seen.carried) / 1e6,
                    static_cast<unsigned long long>(seen.mostWaiting / 1024));
        // The link never carries more than its rate let it, and a timer host at least its share.
        EXPECT_LE(static_cast<double>(seen.carried), seen.allowed + 1);
        EXPECT_GE(static_cast<double>(seen.carried), seen.allowed * row.carriedShare);
        // Nothing stuck for good, and a full backlog always has its next step.
        EXPECT_LT(seen.longestQuiet, c_progressMs);
        EXPECT_EQ(0u, seen.uncheckedMs);
        // Where every ping is inside, none is withheld past the peer's watch (19 s from the last).
        if (inside)
        {
            EXPECT_LE(seen.longestWithheld, 19000 - c_pingEveryMs);
        }
    }

    INSTANTIATE_TEST_SUITE_P(Hosts, SendBacklogGridTest, ::testing::ValuesIn(Grid()),
                             [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });
}
