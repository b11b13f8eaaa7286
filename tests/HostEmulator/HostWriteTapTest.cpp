// The emulated host's writes as a remote side takes them: the host keeps the bytes of every
// accepted write, tells the tap once per burst (not again until they are taken), and hands them
// over in order with each write's size.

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
        HostWriteTapTest() : m_host(HostEmu::Host::Create(Config())) {}

        // Held writes: nothing completes them, so their bytes need stay valid only for the test.
        static HostEmu::HostConfig Config()
        {
            HostEmu::HostConfig config;
            config.writes = HostEmu::WriteMode::Hold;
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
}
