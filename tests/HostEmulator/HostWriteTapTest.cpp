// The emulated host's writes as a remote side takes them: the host keeps the bytes of every
// accepted write, tells the tap once per burst (not again until they are taken), and hands them
// over in order with each write's size. Delivered on completion, a write's bytes reach the tap
// only when it completes, however it completes (the scenario, a lag, the link), and a cancelled
// write's never.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Host.h"

namespace
{
    class HostWriteTapTest : public ::testing::Test
    {
    protected:
        HostWriteTapTest() : HostWriteTapTest(Config()) {}
        explicit HostWriteTapTest(const HostEmu::HostConfig& config) : m_host(HostEmu::Host::Create(config)) {}
        ~HostWriteTapTest() override { m_host.StopThreads(); }

        // Held writes: nothing completes them, so their bytes need stay valid only for the test.
        static HostEmu::HostConfig Config()
        {
            HostEmu::HostConfig config;
            config.writes = HostEmu::WriteMode::Hold;
            return config;
        }

        static HostEmu::HostConfig OnComplete(HostEmu::HostConfig config)
        {
            config.deliverOnComplete = true;
            return config;
        }

        std::uint32_t Write(const std::string& text)
        {
            m_texts.push_back(text);
            char* data = m_texts.back().empty() ? nullptr : &m_texts.back()[0];
            return HostEmu::Host::Write(0, data, static_cast<std::uint32_t>(text.size()), data);
        }

        // Takes what the host kept: its bytes as text, and the sizes.
        std::string Take(std::vector<std::size_t>* sizes = nullptr)
        {
            HostEmu::WrittenBytes written;
            m_host.TakeWritten(written);
            if (sizes != nullptr)
                *sizes = written.m_sizes;
            return std::string(written.m_bytes.begin(), written.m_bytes.end());
        }

        HostEmu::Host& m_host;
        std::deque<std::string> m_texts;  // a held write's bytes stay where they were written
        int m_told = 0;
    };

    TEST_F(HostWriteTapTest, TellsOncePerBurstAndHandsOverEveryAcceptedWriteInOrder)
    {
        m_host.SetWriteTap([this]() { ++m_told; });
        EXPECT_EQ(CHANNEL_RC_OK, Write("abc"));
        EXPECT_EQ(CHANNEL_RC_OK, Write("de"));
        EXPECT_NE(CHANNEL_RC_OK, Write(""));  // refused: kept for nobody
        EXPECT_EQ(1, m_told);
        std::vector<std::size_t> sizes;
        EXPECT_EQ("abcde", Take(&sizes));
        EXPECT_EQ((std::vector<std::size_t>{3, 2}), sizes);

        // Taken: the next write is a new burst.
        EXPECT_EQ(CHANNEL_RC_OK, Write("f"));
        EXPECT_EQ(2, m_told);
        EXPECT_EQ("f", Take(&sizes));
        EXPECT_EQ((std::vector<std::size_t>{1}), sizes);
        EXPECT_EQ("", Take());
        EXPECT_EQ(4u, m_host.Counter("write_calls"));  // the refused one counts too
        EXPECT_EQ(6u, m_host.Counter("write_bytes"));
    }

    TEST_F(HostWriteTapTest, WithoutATapNothingIsKeptAndARemovedTapIsNotCalled)
    {
        EXPECT_EQ(CHANNEL_RC_OK, Write("before"));
        m_host.SetWriteTap([this]() { ++m_told; });
        EXPECT_EQ(CHANNEL_RC_OK, Write("kept"));
        m_host.SetWriteTap(nullptr);  // drops what was kept
        EXPECT_EQ(CHANNEL_RC_OK, Write("after"));
        EXPECT_EQ(1, m_told);
        EXPECT_EQ("", Take());
        EXPECT_EQ(3u, m_host.Counter("write_calls"));
    }

    // Held writes finished by the scenario: the bytes come with the completions, oldest or newest
    // first as they complete; cancelled ones never come.
    class HeldDeliveredOnCompletionTest : public HostWriteTapTest
    {
    protected:
        HeldDeliveredOnCompletionTest() : HostWriteTapTest(OnComplete(Config())) {}
    };

    TEST_F(HeldDeliveredOnCompletionTest, TheBytesComeWithTheCompletionsAndNotWithCancels)
    {
        m_host.SetWriteTap([this]() { ++m_told; });
        for (const char* text : {"ab", "cd", "ef", "gh"})
            ASSERT_EQ(CHANNEL_RC_OK, Write(text));
        EXPECT_EQ(0, m_told);
        EXPECT_EQ("", Take());
        EXPECT_EQ(1u, m_host.FinishWrites(1, CHANNEL_EVENT_WRITE_COMPLETE, false));
        EXPECT_EQ(1, m_told);
        EXPECT_EQ(1u, m_host.FinishWrites(1, CHANNEL_EVENT_WRITE_CANCELLED, true));  // "gh"
        EXPECT_EQ(1u, m_host.FinishWrites(1, CHANNEL_EVENT_WRITE_COMPLETE, false));
        EXPECT_EQ(1, m_told);  // one burst until taken
        std::vector<std::size_t> sizes;
        EXPECT_EQ("abcd", Take(&sizes));
        EXPECT_EQ((std::vector<std::size_t>{2, 2}), sizes);
        EXPECT_EQ(1u, m_host.FinishWrites(1, CHANNEL_EVENT_WRITE_COMPLETE, false));
        EXPECT_EQ(2, m_told);
        EXPECT_EQ("ef", Take());
        EXPECT_EQ(8u, m_host.Counter("write_bytes"));
    }

    // The ways a write completes by itself: a lag (the host's thread) and a link, stopped and then
    // taken away. Nothing reaches the tap before its write completes.
    class DeliveredOnCompletionTest : public HostWriteTapTest, public ::testing::WithParamInterface<bool>
    {
    protected:
        DeliveredOnCompletionTest() : HostWriteTapTest(OnComplete(Paced(GetParam()))) {}

        static HostEmu::HostConfig Paced(bool link)
        {
            HostEmu::HostConfig config;
            config.recordStreams = false;
            config.completeLag = link ? 0 : 2;  // with a lag: 3 waiting complete the oldest
            config.linkRate = link ? 1000000 : 0;
            return config;
        }
    };

    TEST_P(DeliveredOnCompletionTest, TheBytesComeOnlyAsTheirWritesComplete)
    {
        const bool link = GetParam();
        if (link)
        {
            ASSERT_TRUE(m_host.PauseLink(std::chrono::hours(1)));
        }
        m_host.SetWriteTap([this]() { ++m_told; });
        EXPECT_EQ(CHANNEL_RC_OK, Write("one "));
        EXPECT_EQ(CHANNEL_RC_OK, Write("two "));
        m_host.Thread().WaitIdle();
        EXPECT_EQ(0, m_told);
        EXPECT_EQ("", Take());
        EXPECT_EQ(CHANNEL_RC_OK, Write("three"));
        m_host.Thread().WaitIdle();
        if (link)
        {
            EXPECT_EQ(0, m_told);  // the link holds all three
            m_host.SetLinkRate(0);
            m_host.Thread().WaitIdle();
            EXPECT_EQ(1, m_told);
            EXPECT_EQ("one two three", Take());
            return;
        }
        EXPECT_EQ(1, m_told);  // the lag let the oldest go
        EXPECT_EQ("one ", Take());
        m_host.Settle();
        EXPECT_EQ(2, m_told);
        EXPECT_EQ("two three", Take());
    }

    INSTANTIATE_TEST_SUITE_P(Ways, DeliveredOnCompletionTest, ::testing::Values(false, true),
                             [](const ::testing::TestParamInfo<bool>& info) {
                                 return info.param ? std::string("StoppedLink") : std::string("Lag");
                             });
}
