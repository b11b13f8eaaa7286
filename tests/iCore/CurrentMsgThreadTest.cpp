// The current message thread of an OS thread.
#include <gtest/gtest.h>

#include <thread>

#include "iCore/CurrentMsgThread.h"
#include "iCore/MsgThread.h"
#include "iCoreTestHelpers.h"

using namespace iCoreTest;

TEST(CurrentMsgThreadTest, PlainThreadsHaveNoneAndAskingLeavesNothingBehind)
{
    // A running message thread elsewhere in the process must not show up as the current one of a
    // plain thread.
    iCore::MsgThread thread("Current");
    std::thread plain([&]()
    {
        EXPECT_EQ(nullptr, iCore::CurrentMsgThreadPtr());
        // Asked twice, to show that the first query left no entry behind.
        EXPECT_EQ(nullptr, iCore::CurrentMsgThreadPtr());
        {
            // A registration made later on the same OS thread is not disturbed by the queries.
            iCore::MsgThreadTracker tracker(thread);
            EXPECT_EQ(&thread, iCore::CurrentMsgThreadPtr());
        }
        // The tracker's registration ends with its scope, and the OS thread has no message thread
        // again.
        EXPECT_EQ(nullptr, iCore::CurrentMsgThreadPtr());
    });
    plain.join();
    EXPECT_EQ(nullptr, iCore::CurrentMsgThreadPtr());
}

TEST(CurrentMsgThreadTest, EveryMessageSeesItsOwnThread)
{
    iCore::MsgThread a("A");
    iCore::MsgThread b("B");
    for (int i = 0; i < 3; ++i)
    {
        // Compares addresses, so a mix-up between the two live threads shows.
        OnThread(a, [&]() { EXPECT_EQ(&a, &iCore::CurrentMsgThread()); });
        OnThread(b, [&]() { EXPECT_EQ(&b, &iCore::CurrentMsgThread()); });
    }
}

using CurrentMsgThreadDeathTest = ::testing::Test;

TEST_F(CurrentMsgThreadDeathTest, NoneOnAPlainThread)
{
    // Unlike the pointer form, which gives null here, this one is fatal.
    EXPECT_DEATH(iCore::CurrentMsgThread(), ">>>\np\n<<<");
}

TEST_F(CurrentMsgThreadDeathTest, SecondRegistrationOnOneOsThread)
{
    iCore::MsgThread thread("Twice");
    // The loop has already registered its OS thread, so a second tracker there finds the entry
    // taken.
    EXPECT_DEATH(OnThread(thread, [&]() { iCore::MsgThreadTracker again(thread); }), "m_map\\[id\\] == 0");
}
