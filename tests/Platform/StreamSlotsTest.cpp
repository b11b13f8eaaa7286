// Keeping our descriptors off 0-2: checked on descriptor 0, closed for the case and given back
// after it (the test program's own output stays where it is).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "Platform/StreamSlots.h"

namespace
{
    bool IsOpen(int fd)
    {
        return ::fcntl(fd, F_GETFD) >= 0;
    }

    bool IsCloseOnExec(int fd)
    {
        const int flags = ::fcntl(fd, F_GETFD);
        return flags >= 0 && (flags & FD_CLOEXEC) != 0;
    }

    // Descriptor 0 closed for the case, the program's input back afterwards.
    class StreamSlotsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_input = ::fcntl(0, F_DUPFD_CLOEXEC, 3);  // -1: run without an input already
            if (m_input >= 0)
            {
                ASSERT_EQ(0, ::close(0));
            }
        }

        void TearDown() override
        {
            if (m_input < 0)
                return;
            ::dup2(m_input, 0);
            ::close(m_input);
        }

        int m_input = -1;
    };
}

TEST_F(StreamSlotsTest, ADescriptorOnAFreeStandardNumberIsMovedAboveTwoCloseOnExec)
{
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_EQ(0, opened);
    const int moved = Platform::AboveStandardStreams(opened);
    EXPECT_GT(moved, 2);
    EXPECT_TRUE(IsCloseOnExec(moved));
    EXPECT_FALSE(IsOpen(0));  // the original is closed
    ::close(moved);
    EXPECT_EQ(-1, Platform::AboveStandardStreams(-1));
}

TEST_F(StreamSlotsTest, WhatOpensWhileTheFreeNumbersAreHeldLandsAboveThemAndTheyAreFreeAgainAfter)
{
    int opened = -1;
    {
        const Platform::StandardSlotsHeld held;
        EXPECT_TRUE(IsCloseOnExec(0));  // the null device holds it, close-on-exec
        opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    EXPECT_GT(opened, 2);
    EXPECT_FALSE(IsOpen(0));
    ::close(opened);
}

TEST_F(StreamSlotsTest, ADescriptorTheHostPutOnAHeldNumberMeanwhileIsLeftAlone)
{
    const int hosts = ::fcntl(m_input >= 0 ? m_input : 1, F_DUPFD_CLOEXEC, 3);
    ASSERT_GT(hosts, 2);
    {
        const Platform::StandardSlotsHeld held;
        ASSERT_EQ(0, ::dup2(hosts, 0));  // the host's own, as its stream: not close-on-exec
    }
    EXPECT_TRUE(IsOpen(0));
    EXPECT_FALSE(IsCloseOnExec(0));
    ::close(hosts);
    ::close(0);
}
