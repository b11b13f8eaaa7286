// The emulated host's slow link: writes complete in the order they came, none while the link
// stops, and what the link still holds finishes at once when the link is taken away; with a lag it
// completes in batches at its rate; a scenario's link-rate changes the rate of the running link.

#include <cstdint>
#include <mutex>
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

    // A host whose link carries 'rate' bytes a second (with 'lag': in batches), its channel open at
    // 'handle'; the completions seen so far are forgotten (a repeated run starts with none).
    HostEmu::Host& OpenLink(std::uint64_t rate, std::size_t lag, std::uint32_t& handle)
    {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_completed.clear();
        }
        HostEmu::HostConfig config;
        config.recordStreams = false;
        config.linkRate = rate;
        config.completeLag = lag;
        HostEmu::Host& host = HostEmu::Host::Create(config);
        EXPECT_EQ(CHANNEL_RC_OK, HostEmu::Host::Open(nullptr, &handle, const_cast<char*>("BvHbVCh"), &OnChannelEvent));
        return host;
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
