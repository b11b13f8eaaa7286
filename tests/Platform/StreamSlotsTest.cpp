// Keeping our descriptors off 0-2: checked on descriptor 0, closed for the case and given back
// after it (the test program's own output stays where it is); the hold shared by two threads in a
// child process that closed all three.
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <thread>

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

// A failed open handed to the move keeps the open's error (a caller reports EMFILE or EACCES as
// it is, never EBADF).
TEST(AboveStandardStreamsTest, AFailedOpenKeepsItsError)
{
    for (const int error : {EMFILE, EACCES, ENFILE, ENOENT})
    {
        errno = error;
        EXPECT_EQ(-1, Platform::AboveStandardStreams(-1)) << error;
        EXPECT_EQ(error, errno);
    }
}

namespace
{
    // What went wrong in the child with 0-2 closed, as its exit code.
    enum SlotsOutcome
    {
        c_slotsIntact = 0,
        c_notClosed = 10,
        c_openedOnAStream,
        c_heldByTheLastHolder,
        c_notFreedAtTheEnd,
    };

    bool AllFree()
    {
        return !IsOpen(0) && !IsOpen(1) && !IsOpen(2);
    }

    // Two holders alive at once on two threads: the first one ends while the second one's library
    // open is still to come; that open lands above 2, and the numbers are free after the last end.
    int TwoHoldersOverlap()
    {
        for (int fd = 0; fd < 3; ++fd)
            ::close(fd);
        if (!AllFree())
            return c_notClosed;
        std::promise<void> firstHolds, secondHolds, firstEnded;
        std::thread first([&]() {
            {
                const Platform::StandardSlotsHeld held;
                firstHolds.set_value();
                secondHolds.get_future().wait();
            }
            firstEnded.set_value();
        });
        int opened = -1;
        bool stillHeld = false;
        {
            firstHolds.get_future().wait();
            const Platform::StandardSlotsHeld held;
            secondHolds.set_value();
            firstEnded.get_future().wait();
            stillHeld = IsOpen(0) && IsOpen(1) && IsOpen(2);
            opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // the library's open
        }
        first.join();
        if (opened >= 0 && opened < 3)
            return c_openedOnAStream;
        ::close(opened);
        if (!stillHeld)
            return c_heldByTheLastHolder;
        return AllFree() ? c_slotsIntact : c_notFreedAtTheEnd;
    }
}

TEST(StreamSlotsDeathTest, TwoHoldersOnTwoThreadsKeepTheSlotsUntilTheLastOneEnds)
{
    EXPECT_EXIT(::_exit(TwoHoldersOverlap()), ::testing::ExitedWithCode(c_slotsIntact), "");
}
