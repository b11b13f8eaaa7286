// Posted messages: destination binding, signatures, cloning, owned parameters, type names and the
// process-wide message counter.
#include <gtest/gtest.h>

#include <memory>

#include "iCore/MsgBase.h"
#include "iCore/MsgParam.h"
#include "iCore/MsgThread.h"
#include "iCoreTestObjects.h"

using namespace iCoreTest;

namespace
{
    using StubMsg = iCore::MsgParam<StubDestination*, void (StubDestination::*)(int), int>;

    // With keep left at true the message does not own its parameter, which is what allows Clone;
    // passing false makes an owning message.
    std::unique_ptr<iCore::MsgBase> StubCall(StubDestination& dest, int value, bool keep = true)
    {
        return std::unique_ptr<iCore::MsgBase>(iCore::MakeMsgParam(&dest, &StubDestination::Call, value, keep));
    }
}

TEST(MsgBaseTest, ExecuteCallsTheMemberWithTheStoredParameter)
{
    StubDestination dest;
    auto msg = StubCall(dest, 42);
    EXPECT_TRUE(msg->IsDestinationTo(&dest));
    EXPECT_FALSE(msg->IsDestinationTo(nullptr));
    msg->Execute();
    EXPECT_EQ(1, dest.m_calls.load());
    EXPECT_EQ(42, dest.m_last);
    msg.reset();
    // The stub lives on the stack and the message holds a counted reference to it, so the count
    // must be back at 0 before the stub goes.
    EXPECT_EQ(0, dest.SafeRefCount());
}

TEST(MsgBaseTest, MessageCountsAReferenceToItsDestination)
{
    StubDestination dest;
    {
        auto msg = StubCall(dest, 1);
        EXPECT_EQ(1, dest.SafeRefCount());
    }
    EXPECT_EQ(0, dest.SafeRefCount());
}

TEST(MsgBaseTest, CloneMakesTheSameCallWithTheDestinationsCurrentSignature)
{
    StubDestination dest(111);
    auto proto = StubCall(dest, 7, true);
    // The first message was built with 111 and would now fail its signature check. The clone reads
    // the destination's signature afresh, so it can run.
    dest.SetSignature(222);
    std::unique_ptr<iCore::MsgBase> clone(proto->Clone());
    EXPECT_TRUE(clone->IsDestinationTo(&dest));
    clone->Execute();  // built with 222: passes the check
    EXPECT_EQ(7, dest.m_last);
    EXPECT_EQ(1, dest.m_calls.load());
}

TEST(MsgBaseTest, TypeNameOfADelayTimerMessage)
{
    using namespace iCore;
    StubDestination dest;
    // The owner type is MsgObject*, the parameter a MsgTimerT<int>*: only the type names matter.
    using DelayMsg = MsgParam<MsgObject*, void (MsgObject::*)(IMsgTimer*), MsgTimerT<int>*>;
    // The names are in the mangled form of the Itanium C++ ABI, as GCC and Clang give them:
    // PN5iCore9MsgObjectE is a pointer to iCore::MsgObject.
    EXPECT_EQ("Msg PN5iCore9MsgObjectE param PN5iCore9MsgTimerTIiEE", DelayMsg::StaticTypeName());
    auto msg = StubCall(dest, 1);
    EXPECT_EQ(std::string("Msg ") + typeid(StubDestination*).name() + " param i", msg->TypeName());
    // The function returned here needs no message when it is called, and must give the same text
    // as the message does.
    EXPECT_EQ(msg->GetTypeNameFn()(), msg->TypeName());
}

TEST(MsgBaseTest, OwnedPointerParameterIsDeletedWithAnUnexecutedMessage)
{
    using TrackedFn = void (StubDestination::*)(Tracked*);
    std::atomic<int> deleted{0};
    StubDestination dest;
    // Lives on the stack, so a message that took ownership of it would delete memory that never
    // came from new.
    Tracked kept(deleted);

    // Owned: deleted with the message, although it never ran.
    delete iCore::MakeMsgParam(&dest, TrackedFn(nullptr), new Tracked(deleted), false);
    EXPECT_EQ(1, deleted.load());
    // Kept: the message only copies the pointer.
    delete iCore::MakeMsgParam(&dest, TrackedFn(nullptr), &kept, true);
    // Still 1: the second message left its object alone. That object is destroyed only when the
    // test ends, after this check.
    EXPECT_EQ(1, deleted.load());
}

TEST(MsgBaseTest, CounterStaysZero)
{
    EXPECT_EQ(0, iCore::MsgBase::CounterValue());
    {
        // Raises the process-wide counter for as long as it lives; the end of the block brings it
        // back to 0.
        iCore::MsgBase::MsgCounter counter;
        EXPECT_EQ(1, iCore::MsgBase::CounterValue());
    }
    iCore::MsgBase::CounterCheck();  // passes silently at 0
    {
        // The last message thread going with the counter at 0 passes silently too.
        iCore::MsgThread thread("Counter");
    }
    EXPECT_EQ(0, iCore::MsgBase::CounterValue());
}

using MsgBaseDeathTest = ::testing::Test;

TEST_F(MsgBaseDeathTest, NullDestination)
{
    // The destination is checked when the message is made, so a null never gets as far as a queue.
    EXPECT_DEATH(iCore::MakeMsgParam(static_cast<StubDestination*>(nullptr), &StubDestination::Call, 1, true),
                 ">>>\npObject\n<<<");
}

TEST_F(MsgBaseDeathTest, SignatureMismatch)
{
    StubDestination dest(5);
    auto msg = StubCall(dest, 1);
    dest.SetSignature(6);  // the memory now holds another object
    EXPECT_DEATH(msg->Execute(), "signature == m_checkSignature.Get\\(\\)");
    // The death happened in a child process, and this one goes on. The signature is put back
    // before the message, declared after the stub and so destroyed first, lets go of it.
    dest.SetSignature(5);
}

TEST_F(MsgBaseDeathTest, DestinationRequestedDestruction)
{
    StubDestination dest;
    auto msg = StubCall(dest, 1);
    // The signature still matches here; the request for destruction alone is enough to make
    // Execute fatal.
    dest.m_destroyRequested = true;
    EXPECT_DEATH(msg->Execute(), "!m_destination->getDestroyRequested\\(\\)");
    dest.m_destroyRequested = false;
}

TEST_F(MsgBaseDeathTest, CloneOfAnOwningMessage)
{
    StubDestination dest;
    auto msg = StubCall(dest, 1, false);
    // Two messages owning one parameter would both delete it, so cloning is refused. The flag
    // alone decides, even for a plain int as here.
    EXPECT_DEATH(msg->Clone(), ">>>\nm_keepParam\n<<<");
}

TEST_F(MsgBaseDeathTest, CounterLeftWhenTheLastThreadGoes)
{
    // The counter object is never deleted, so the count is still 1 when the thread goes at the end
    // of the block. All of it happens in the child process, which leaves the counter of this one
    // at 0.
    EXPECT_DEATH(
        {
            iCore::MsgBase::MsgCounter* leaked = new iCore::MsgBase::MsgCounter();
            (void)leaked;
            iCore::MsgThread thread("Counter");
        },
        "Counter.Get\\(\\) == 0");
}
