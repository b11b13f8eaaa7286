// Identifiers, parameters and statistics of a session transport connection.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "SessTranspLayer/IdGen.h"
#include "SessTranspLayer/StlStats.h"
#include "SessTranspLayer/StlTypes.h"

using namespace SessTranspLayer;

TEST(StlIdGenTest, IdsAreNeverZeroAndDoNotRepeatSoon)
{
    // A set drops duplicates, so its size equals the number of draws only if no id came twice.
    std::set<std::uint64_t> srcIds;
    std::set<std::uint32_t> sessionIds;
    for (int i = 0; i < 10000; ++i)
    {
        const SrcId src = IdGen::GenSrcId();
        const std::uint32_t session = IdGen::GenSessionId();
        ASSERT_NE(0u, src.Value());
        ASSERT_NE(0u, session);
        srcIds.insert(src.Value());
        sessionIds.insert(session);
    }
    EXPECT_EQ(10000u, srcIds.size());
    EXPECT_EQ(10000u, sessionIds.size());
}

TEST(StlIdGenTest, ThreadsDrawFromOneGeneratorWithoutLosingDraws)
{
    // Each thread fills a vector of its own, so the generator is the only thing they share. All
    // four exist before the first thread starts, which keeps the captured references valid.
    std::vector<std::vector<std::uint32_t>> drawn(4);
    std::vector<std::thread> threads;
    for (auto& out : drawn)
        threads.emplace_back([&out]() {
            for (int i = 0; i < 2000; ++i)
                out.push_back(IdGen::GenSessionId());
        });
    // The vectors may be read only after every thread has finished.
    for (std::thread& t : threads)
        t.join();
    std::set<std::uint32_t> all;
    for (const auto& out : drawn)
        all.insert(out.begin(), out.end());
    EXPECT_EQ(8000u, all.size());  // every draw advanced the one generator
}

TEST(StlParamTest, TimesMustFitTheTimersAndPiecesHoldAByte)
{
    EXPECT_TRUE(StlConnectionParam().IsValid());
    struct Case { const char* name; void (*change)(StlConnectionParam&); };
    const Case bad[] = {
        {"piece 0", [](StlConnectionParam& p) { p.maxPacketSize = 0; }},
        {"response 0", [](StlConnectionParam& p) { p.respTimeout = 0; }},
        {"ping 0", [](StlConnectionParam& p) { p.pingIntervalMs = 0; }},
        {"fragment 0", [](StlConnectionParam& p) { p.fragmentationTimeoutMs = 0; }},
        {"fragment negative", [](StlConnectionParam& p) { p.fragmentationTimeoutMs = -5; }},
        {"sum too large", [](StlConnectionParam& p) { p.respTimeout = 1000000000; p.pingIntervalMs = 296000001; }},
        {"sum wraps 32 bits", [](StlConnectionParam& p) { p.respTimeout = 0xFFFFFFFFu; p.pingIntervalMs = 2; }},
        {"role 2", [](StlConnectionParam& p) { p.role = 2; }},
    };
    // Each case spoils a valid default in one respect. In the wrapping case 0xFFFFFFFF + 2 gives 1
    // in 32 bits, so the sum must be formed in a wider type to be refused.
    for (const Case& c : bad)
    {
        StlConnectionParam p;
        c.change(p);
        EXPECT_FALSE(p.IsValid()) << c.name;
    }
    // Exactly the largest sum allowed, 1296000000 ms; the "sum too large" case above is one more.
    StlConnectionParam edge;
    edge.respTimeout = 1000000000;
    edge.pingIntervalMs = 296000000;
    EXPECT_TRUE(edge.IsValid());
}

TEST(StlStatsTest, TextOfAFreshAndOfAUsedConnection)
{
    // Before the first sample there is no average to form, so each direction reads N/A.
    StlStats stats(1600);
    EXPECT_EQ("max packet 1600 bytes; sessions 0; send N/A; recv N/A", stats.ToString());

    stats.m_sessions = 3;
    stats.m_send.Add(1000);
    stats.m_send.Add(2072);  // 3072 total: 3.0K, average 1536: 1.5K
    // Below 1024 the text gives plain bytes, without a K and a decimal.
    stats.m_recv.Add(100);
    EXPECT_EQ("max packet 1600 bytes; sessions 3; send count 2, total 3.0Kbytes, avg 1.5Kbytes; "
              "recv count 1, total 100bytes, avg 100bytes",
              stats.ToString());

    StlStats copy = stats;
    copy.m_recv.Add(5);
    EXPECT_EQ(1u, stats.m_recv.Count());  // copies are independent
    EXPECT_EQ(3u * 1024u * 1024u, static_cast<unsigned>(StlStats::Sample(3u * 1024u * 1024u)));
    // Sample returns an int: 3 MiB passes unchanged, while 2 to the power of 40 is held at the
    // largest int instead of being cut to its low bits, which are 0.
    EXPECT_EQ(2147483647, StlStats::Sample(static_cast<std::size_t>(1) << 40));
}
