// The emulated host's slow link: writes complete in the order they came, none while the link
// stops, and what the link still holds finishes at once when the link is taken away; with a lag it
// completes in batches at its rate; a scenario's link-rate changes the rate of the running link. A
// host with a timer completes only at its ticks, on a clock the test moves.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Host.h"
#include "Scenario.h"
#include "TestSupport/WaitHelpers.h"

namespace
{
    // The completions the host delivered: each write's user data, in order.
    std::mutex g_mutex;
    std::vector<void*> g_completed;

    void OnChannelEvent(std::uint32_t, std::uint32_t event, void* data, std::uint32_t, std::uint32_t, std::uint32_t)
    {
        if (event != CHANNEL_EVENT_WRITE_COMPLETE)
            return;
        std::lock_guard<std::mutex> lock(g_mutex);
        g_completed.push_back(data);
    }

    std::vector<void*> Completed()
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_completed;
    }

    // A host of that config, its channel open at 'handle'; the completions seen so far are
    // forgotten (a repeated run starts with none).
    HostEmu::Host& OpenHost(HostEmu::HostConfig config, std::uint32_t& handle)
    {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_completed.clear();
        }
        config.recordStreams = false;
        HostEmu::Host& host = HostEmu::Host::Create(config);
        EXPECT_EQ(CHANNEL_RC_OK, HostEmu::Host::Open(nullptr, &handle, const_cast<char*>("BvHbVCh"), &OnChannelEvent));
        return host;
    }

    // A host whose link carries 'rate' bytes a second (with 'lag': in batches).
    HostEmu::Host& OpenLink(std::uint64_t rate, std::size_t lag, std::uint32_t& handle)
    {
        HostEmu::HostConfig config;
        config.linkRate = rate;
        config.completeLag = lag;
        return OpenHost(config, handle);
    }

    TEST(HostLinkTest, WritesCompleteInOrderAndAStoppedLinkFinishesWhenTakenAway)
    {
        std::uint32_t handle = 0;
        HostEmu::Host& host = OpenLink(1000000, 0, handle);  // 1 MB/s: 100 writes of 1600 bytes in about 0.16 s
        std::vector<std::vector<char>> packets(150, std::vector<char>(1600));
        std::vector<void*> expected;
        for (std::size_t i = 0; i < 100; ++i)
        {
            expected.push_back(packets[i].data());
            ASSERT_EQ(CHANNEL_RC_OK, HostEmu::Host::Write(handle, packets[i].data(), 1600, packets[i].data()));
        }
        EXPECT_TRUE(TestSupport::WaitFor([]() { return Completed().size() == 100; }));
        EXPECT_EQ(expected, Completed());
        EXPECT_EQ(0u, host.Counter("outstanding"));

        // Stopped for an hour: the writes wait, until the link goes and they finish at once.
        ASSERT_TRUE(host.PauseLink(std::chrono::hours(1)));
        for (std::size_t i = 100; i < 150; ++i)
        {
            expected.push_back(packets[i].data());
            ASSERT_EQ(CHANNEL_RC_OK, HostEmu::Host::Write(handle, packets[i].data(), 1600, packets[i].data()));
        }
        EXPECT_EQ(100u, Completed().size());
        EXPECT_EQ(50u, host.Counter("outstanding"));
        host.SetLinkRate(0);
        host.Thread().WaitIdle();
        EXPECT_EQ(expected, Completed());
        EXPECT_EQ(150u, host.Counter("completed"));
        EXPECT_FALSE(host.PauseLink(std::chrono::seconds(1)));  // no link any more
        host.StopThreads();
    }

    // The most bytes outstanding at once are counted whatever the writes' sizes: writes of 100 to
    // 1000 bytes wait on a stopped link, finish when it is taken away, and a later write alone
    // leaves the most as it was.
    TEST(HostLinkTest, TheMostBytesOutstandingAtOnceAreCounted)
    {
        std::uint32_t handle = 0;
        HostEmu::Host& host = OpenLink(1000000, 0, handle);
        ASSERT_TRUE(host.PauseLink(std::chrono::hours(1)));
        std::vector<std::vector<char>> packets;
        packets.reserve(11);
        std::uint64_t bytes = 0;
        for (std::uint32_t size = 100; size <= 1000; size += 100)
        {
            packets.emplace_back(size);
            bytes += size;
            ASSERT_EQ(CHANNEL_RC_OK, HostEmu::Host::Write(handle, packets.back().data(), size, packets.back().data()));
        }
        EXPECT_EQ(bytes, host.Counter("outstanding_bytes_max"));
        host.SetLinkRate(0);
        host.Thread().WaitIdle();
        EXPECT_EQ(0u, host.Counter("outstanding"));
        packets.emplace_back(1600);
        ASSERT_EQ(CHANNEL_RC_OK, HostEmu::Host::Write(handle, packets.back().data(), 1600, packets.back().data()));
        host.Settle();
        EXPECT_EQ(bytes, host.Counter("outstanding_bytes_max"));
        host.StopThreads();
    }

    // A host's buffer in front of a link that carries a byte a second: the first writes that fit in
    // it complete at once; the one that does not fit waits for the link, and the later one behind it.
    TEST(HostLinkTest, AHostsBufferCarriesTheFirstWritesThatFitAtOnce)
    {
        HostEmu::HostConfig config;
        config.linkRate = 1;
        config.linkBuffer = 10 * 1600 + 1000;
        std::uint32_t handle = 0;
        HostEmu::Host& host = OpenHost(config, handle);
        std::vector<std::vector<char>> packets(12, std::vector<char>(1600));
        std::vector<void*> expected;
        for (std::size_t i = 0; i < 12; ++i)
        {
            expected.push_back(packets[i].data());
            const std::uint32_t length = i < 11 ? 1600 : 500;  // the last would fit in what is left
            ASSERT_EQ(CHANNEL_RC_OK, HostEmu::Host::Write(handle, packets[i].data(), length, packets[i].data()));
        }
        EXPECT_TRUE(TestSupport::WaitFor([]() { return Completed().size() == 10; }));
        EXPECT_EQ(std::vector<void*>(expected.begin(), expected.begin() + 10), Completed());
        host.SetLinkRate(0);
        host.Thread().WaitIdle();
        EXPECT_EQ(expected, Completed());
        host.StopThreads();
    }

    // A slow link with a lag takes nothing while no more than the lag wait, then completes the
    // oldest at its rate down to three quarters of the lag, batch after batch.
    TEST(HostLinkTest, ALinkWithALagCompletesInBatchesDownToThreeQuartersOfIt)
    {
        // A link fast enough to take all that waits in one of its ticks: without the lag nothing
        // would stay outstanding. A batch: down to 30 waiting.
        std::uint32_t handle = 0;
        HostEmu::Host& host = OpenLink(100000000, 40, handle);
        std::vector<std::vector<char>> packets(60, std::vector<char>(1600));
        std::vector<void*> expected;
        const auto write = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                ASSERT_EQ(CHANNEL_RC_OK, HostEmu::Host::Write(handle, packets[i].data(), 1600, packets[i].data()));
        };
        write(0, 40);
        EXPECT_EQ(0u, Completed().size());
        write(40, 41);
        ASSERT_TRUE(TestSupport::WaitFor([]() { return Completed().size() >= 11; }));
        host.Thread().WaitIdle();
        EXPECT_EQ(11u, Completed().size());
        EXPECT_EQ(30u, host.Counter("outstanding"));
        write(41, 50);  // 39 waiting: no batch
        write(50, 52);  // 41 waiting: the next batch
        ASSERT_TRUE(TestSupport::WaitFor([]() { return Completed().size() >= 22; }));
        host.Thread().WaitIdle();
        for (std::size_t i = 0; i < 22; ++i)
            expected.push_back(packets[i].data());
        EXPECT_EQ(expected, Completed());
        EXPECT_EQ(30u, host.Counter("outstanding"));
        host.SetLinkRate(0);
        host.Thread().WaitIdle();
        EXPECT_EQ(52u, Completed().size());
        host.StopThreads();
    }

    // A link of one byte a second (--link-rate 1) would carry one of these writes in 1600 s: every
    // completion below is the new rate's. link-rate:0 is refused and leaves the writes waiting
    // (the host's rate 0 would finish them at once); a rate changed while the link stops waits for
    // the pause to end, and then the link, the same thread, carries all at 4 MB/s.
    TEST(HostLinkTest, ALinkRateCommandChangesTheRunningLinksRateAndAPauseStillHolds)
    {
        std::uint32_t handle = 0;
        HostEmu::Host& host = OpenLink(1, 0, handle);
        std::vector<std::vector<char>> packets(100, std::vector<char>(1600));
        std::vector<void*> expected;
        for (std::vector<char>& packet : packets)
        {
            expected.push_back(packet.data());
            ASSERT_EQ(CHANNEL_RC_OK, HostEmu::Host::Write(handle, packet.data(), 1600, packet.data()));
        }
        std::ostringstream out;
        HostEmu::Scenario scenario(host, nullptr, out);

        EXPECT_EQ(2, scenario.Run({"link-rate:0"}));
        EXPECT_EQ("error=link-rate:0: a rate of 0 bytes a second\nbad_command=link-rate:0\n", out.str());
        EXPECT_FALSE(host.ChangeLinkRate(0));
        host.Thread().WaitIdle();
        EXPECT_EQ(100u, host.Counter("outstanding"));
        EXPECT_EQ(0u, host.Counter("completed"));

        ASSERT_EQ(0, scenario.Run({"link-pause:3600", "link-rate:4MB"})) << out.str();
        host.Thread().WaitIdle();
        EXPECT_EQ(100u, host.Counter("outstanding"));
        EXPECT_TRUE(Completed().empty());

        ASSERT_EQ(0, scenario.Run({"link-pause:0"})) << out.str();
        EXPECT_TRUE(TestSupport::WaitFor([]() { return Completed().size() == 100; }));
        host.Thread().WaitIdle();
        EXPECT_EQ(expected, Completed());
        out.str("");
        ASSERT_EQ(0, scenario.Run({"report"}));
        const std::string report = "\n" + out.str();
        for (const char* line : {"\ncompleted=100\n", "\noutstanding=0\n", "\nwrite_bytes=160000\n"})
            EXPECT_NE(std::string::npos, report.find(line)) << line << report;

        // Taken away, the link has no rate to change.
        host.SetLinkRate(0);
        EXPECT_FALSE(host.ChangeLinkRate(4000000));
        out.str("");
        EXPECT_EQ(2, scenario.Run({"link-rate:4MB"}));
        EXPECT_NE(std::string::npos, out.str().find("error=link-rate:4MB: no slow link to set the rate of (--link-rate)\n"))
            << out.str();
        host.StopThreads();
    }
}

namespace
{
    // The clock of the timer's tests: it moves only when the test moves it, and counts its reads,
    // so that the test can wait until the link's thread has looked at a new time.
    std::atomic<std::int64_t> g_clockMs{0};
    std::atomic<std::uint64_t> g_clockReads{0};

    std::chrono::steady_clock::time_point TestNow()
    {
        ++g_clockReads;
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(g_clockMs.load()));
    }

    // Once the link's thread has read the clock 'reads' times more than now.
    ::testing::AssertionResult ClockRead(std::uint64_t reads)
    {
        const std::uint64_t target = g_clockReads.load() + reads;
        if (TestSupport::WaitFor([target]() { return g_clockReads.load() >= target; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the link's thread did not read the clock at " << g_clockMs.load();
    }

    // A host completing every 'everyMs' on the test's clock, its link thread started; the clock
    // stands at 0.
    HostEmu::Host& OpenTimer(HostEmu::HostConfig config, std::uint32_t everyMs, std::uint32_t& handle)
    {
        g_clockMs = 0;
        config.completeEvery = everyMs;
        config.clock = &TestNow;
        const std::uint64_t before = g_clockReads.load();
        HostEmu::Host& host = OpenHost(config, handle);
        EXPECT_TRUE(TestSupport::WaitFor([before]() { return g_clockReads.load() > before; }));
        return host;
    }

    // Moves the clock on by 'ms' in steps of 'stepMs'. After each step the link's thread reads the
    // clock twice: the first read sees the step, the second comes after that look has taken and
    // posted what it finished; then the host's thread has delivered it.
    ::testing::AssertionResult Advance(HostEmu::Host& host, std::int64_t ms, std::int64_t stepMs = 10)
    {
        for (std::int64_t moved = 0; moved < ms; moved += stepMs)
        {
            g_clockMs += stepMs;
            if (const ::testing::AssertionResult read = ClockRead(2); !read)
                return read;
        }
        host.Thread().WaitIdle();
        return ::testing::AssertionSuccess();
    }

    // Writes made, then the clock moved on, then what has finished.
    struct Step
    {
        std::size_t writes;       // the next packets written first
        std::int64_t ms;          // the clock moves on this far
        std::uint64_t finished;   // completed or cancelled in all by then
        std::int64_t stepMs = 10;  // in steps of this many ms
    };

    // Plays the steps, writing the packets from 'written' on.
    void Play(HostEmu::Host& host, std::uint32_t handle, std::vector<std::vector<char>>& packets,
              std::size_t& written, const std::vector<Step>& steps, const char* counter)
    {
        for (const Step& step : steps)
        {
            for (const std::size_t end = written + step.writes; written < end; ++written)
                ASSERT_EQ(CHANNEL_RC_OK, HostEmu::Host::Write(handle, packets[written].data(),
                                                              static_cast<std::uint32_t>(packets[written].size()),
                                                              packets[written].data()));
            ASSERT_TRUE(Advance(host, step.ms, step.stepMs));
            EXPECT_EQ(step.finished, host.Counter(counter)) << "at " << g_clockMs.load() << " ms";
        }
    }

    // A timer host without a link: each tick finishes every write outstanding, completed or
    // cancelled as the mode says.
    struct TimerMode
    {
        HostEmu::WriteMode mode;
        const char* counter;
    };

    void PrintTo(const TimerMode& mode, std::ostream* out)
    {
        *out << mode.counter;
    }

    class HostTimerTest : public ::testing::TestWithParam<TimerMode>
    {
    };
}

// Every 300 ms on a link of 64 KB/s the host completes the 1000-byte writes the link carried since
// the last tick, 19 of the 19,200 bytes' worth, in the order they came, and nothing between
// ticks. A link that stops carries nothing, so its ticks complete nothing; once it goes on, the
// next tick completes what it carried since.
TEST(HostLinkTest, ATimerHostCompletesWhatTheLinkCarriedSinceTheLastTick)
{
    std::uint32_t handle = 0;
    HostEmu::HostConfig config;
    config.linkRate = 64000;
    HostEmu::Host& host = OpenTimer(config, 300, handle);
    std::vector<std::vector<char>> packets(60, std::vector<char>(1000));
    std::size_t written = 0;
    ASSERT_NO_FATAL_FAILURE(
        Play(host, handle, packets, written, {{60, 290, 0}, {0, 10, 19}, {0, 290, 19}, {0, 10, 38}}, "completed"));
    EXPECT_EQ(22u, host.Counter("outstanding"));
    ASSERT_TRUE(host.PauseLink(std::chrono::milliseconds(900)));  // 600 to 1500: the ticks at 900 and 1200 finish none
    ASSERT_NO_FATAL_FAILURE(
        Play(host, handle, packets, written, {{0, 900, 38}, {0, 300, 57}, {0, 300, 60}}, "completed"));

    std::vector<void*> expected;
    for (std::vector<char>& packet : packets)
        expected.push_back(packet.data());
    EXPECT_EQ(expected, Completed());
    EXPECT_EQ(0u, host.Counter("outstanding"));
    host.StopThreads();
}

// Without a link the tick finishes every write outstanding, and none before it; a late tick
// finishes what waits and the ticks after it keep the timer's times (every 300 ms from the start).
TEST_P(HostTimerTest, WithoutALinkEachTickFinishesEveryWriteOutstanding)
{
    std::uint32_t handle = 0;
    HostEmu::HostConfig config;
    config.writes = GetParam().mode;
    HostEmu::Host& host = OpenTimer(config, 300, handle);
    std::vector<std::vector<char>> packets(11, std::vector<char>(1600));
    std::size_t written = 0;
    // The tick at 900 is missed: one look at 1050 finishes what waits, and the next tick is at 1200.
    ASSERT_NO_FATAL_FAILURE(Play(host, handle, packets, written,
                                 {{5, 290, 0}, {0, 10, 5}, {3, 290, 5}, {0, 10, 8}, {2, 450, 10, 450}, {1, 140, 10},
                                  {0, 10, 11}},
                                 GetParam().counter));
    EXPECT_EQ(0u, host.Counter("outstanding"));
    host.StopThreads();
}

INSTANTIATE_TEST_SUITE_P(Modes, HostTimerTest,
                         ::testing::Values(TimerMode{HostEmu::WriteMode::Complete, "completed"},
                                           TimerMode{HostEmu::WriteMode::Cancel, "cancelled"}),
                         [](const ::testing::TestParamInfo<TimerMode>& info) {
                             return std::string(info.param.counter);
                         });
