// The inbox of posts from other threads: taken whole in posting order per poster, closed before
// the loop runs and after it ends (refusing the post and leaving the message with the poster),
// and a close that takes what came before it.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "iCore/MsgParam.h"
#include "iCore/MsgQueue.h"
#include "iCoreTestObjects.h"

using namespace iCoreTest;
using iCore::MsgBase;
using iCore::MsgInbox;
using iCore::MsgQueue;

namespace
{
    MsgBase* InboxCall(StubDestination& dest, int value)
    {
        return iCore::MakeMsgParam(&dest, &StubDestination::Call, value, true);
    }

    // Runs and deletes the queue's messages in order; the values they carried.
    std::vector<int> RunAll(MsgQueue& queue, StubDestination& dest)
    {
        std::vector<int> values;
        while (MsgBase* msg = queue.PopFront())
        {
            msg->Execute();
            values.push_back(dest.m_last);
            delete msg;
        }
        return values;
    }
}

TEST(MsgInboxTest, ClosedUntilOpenedAndAfterClosingTheMessageStaysWithThePoster)
{
    StubDestination dest;
    MsgInbox inbox;
    std::unique_ptr<MsgBase> refused(InboxCall(dest, 0));
    EXPECT_FALSE(inbox.Push(refused.get()));
    EXPECT_FALSE(inbox.HasMessages());

    inbox.Open();
    ASSERT_TRUE(inbox.Push(InboxCall(dest, 1)));
    ASSERT_TRUE(inbox.Push(InboxCall(dest, 2)));
    EXPECT_TRUE(inbox.HasMessages());
    EXPECT_EQ(2u, inbox.Size());

    MsgQueue left;
    inbox.Close(left);  // takes what came before it
    EXPECT_FALSE(inbox.Push(refused.get()));
    EXPECT_FALSE(inbox.HasMessages());
    EXPECT_EQ(0u, inbox.Size());
    MsgQueue none;
    inbox.TakeAll(none);
    EXPECT_TRUE(none.Empty());
    EXPECT_EQ((std::vector<int>{1, 2}), RunAll(left, dest));
}

TEST(MsgInboxTest, PostersRacingTheTakerKeepTheirOwnOrderAndLoseNothing)
{
    constexpr int c_posters = 4;
    constexpr int c_each = 5000;
    StubDestination dest;
    MsgInbox inbox;
    inbox.Open();
    std::vector<std::thread> posters;
    for (int p = 0; p < c_posters; ++p)
    {
        posters.emplace_back([&inbox, &dest, p]() {
            for (int i = 0; i < c_each; ++i)
                EXPECT_TRUE(inbox.Push(InboxCall(dest, p * c_each + i)));
        });
    }
    MsgQueue taken;
    std::vector<int> next(c_posters, 0);
    std::size_t total = 0;
    bool inOrder = true;
    const auto drain = [&]() {
        inbox.TakeAll(taken);
        for (int value : RunAll(taken, dest))
        {
            const int p = value / c_each;
            inOrder = inOrder && value % c_each == next[static_cast<std::size_t>(p)]++;
            ++total;
        }
    };
    while (total < std::size_t(c_posters * c_each))
        drain();
    for (std::thread& t : posters)
        t.join();
    drain();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(std::size_t(c_posters * c_each), total);
    EXPECT_FALSE(inbox.HasMessages());
    MsgQueue rest;
    inbox.Close(rest);
    EXPECT_TRUE(rest.Empty());
}
