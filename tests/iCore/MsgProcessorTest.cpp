// The message processor: ownership of each message, the error-hook rule, one message at a time.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "Utils/SafeRef.h"
#include "iCore/MsgBase.h"
#include "iCore/MsgProcessor.h"
#include "iCoreTestObjects.h"

using namespace iCoreTest;

namespace
{
    // A message whose Execute runs a given function and which reports its deletion.
    class FnMsg : public iCore::MsgBase
    {
    public:
        // The deleted flag lives outside the message because it is read after the message has
        // gone. It may be null when a test does not care about the deletion.
        FnMsg(iCore::MsgObjectBase* dest, std::function<void ()> fn, bool* deleted)
            : iCore::MsgBase(dest), m_fn(std::move(fn)), m_deleted(deleted)
        {
        }
        ~FnMsg() override
        {
            if (m_deleted != nullptr)
                *m_deleted = true;
        }
        void Execute() override { m_fn(); }
        iCore::MsgBase* Clone() override { return nullptr; }
        std::string TypeName() override { return "FnMsg"; }

    private:
        std::function<void ()> m_fn;
        bool* m_deleted;
    };

    // Records every call and answers each with the same fixed verdict. The processor keeps a
    // SafeRef to it, so a hook must outlive the processor; the tests ensure this by putting the
    // processor in an inner block.
    class Hook : public iCore::IMsgProcessorErrorHook, public Utils::SafeRefServer
    {
    public:
        explicit Hook(bool handles) : m_handles(handles) {}
        void OnMsgError(const std::exception& e, iCore::MsgBase* msg, bool& handled) override
        {
            EXPECT_FALSE(handled);  // reset before every hook
            m_seen.push_back(e.what());
            // Kept for comparing addresses only, since the message has been deleted by the time a
            // test looks at this.
            m_msg = msg;
            handled = m_handles;
        }
        bool m_handles;
        std::vector<std::string> m_seen;
        iCore::MsgBase* m_msg = nullptr;
    };

    struct NotStd
    {
    };
}

TEST(MsgProcessorTest, ExceptionWithoutHooksReachesTheCallerAfterTheMessageIsDeleted)
{
    StubDestination dest;
    iCore::MsgProcessor processor;
    bool deleted = false;
    EXPECT_THROW(processor.DoProcessMsg(new FnMsg(&dest, []() { throw std::runtime_error("boom"); }, &deleted)),
                 std::runtime_error);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(nullptr, processor.CurrentMsg());
    // Back at zero once the message is gone, so nothing refers to the destination any more.
    EXPECT_EQ(0, dest.SafeRefCount());
}

TEST(MsgProcessorTest, MessageIsDeletedAfterANormalRunAndIsCurrentMeanwhile)
{
    StubDestination dest;
    iCore::MsgProcessor processor;
    bool deleted = false;
    iCore::MsgBase* seen = nullptr;
    FnMsg* msg = new FnMsg(&dest, [&]() { seen = processor.CurrentMsg(); }, &deleted);
    processor.DoProcessMsg(msg);
    // The message has already been deleted here; its pointer is only compared as an address, never
    // followed.
    EXPECT_EQ(msg, seen);
    EXPECT_TRUE(deleted);
}

TEST(MsgProcessorTest, OneHandlingHookSwallowsTheExceptionAndEveryHookIsCalled)
{
    StubDestination dest;
    Hook first(true);
    Hook second(false);
    {
        iCore::MsgProcessor processor;
        processor.AddErrorHook(Utils::SafeRef<iCore::IMsgProcessorErrorHook>(&first));
        processor.AddErrorHook(Utils::SafeRef<iCore::IMsgProcessorErrorHook>(&second));
        bool deleted = false;
        // One handling hook is enough. The first sets handled to true, the flag is reset, and the
        // second leaves it false, yet the exception is swallowed: the verdicts add up, and the
        // last one does not override the others.
        processor.DoProcessMsg(new FnMsg(&dest, []() { throw std::logic_error("handled"); }, &deleted));
        EXPECT_TRUE(deleted);
    }
    ASSERT_EQ(1u, first.m_seen.size());
    ASSERT_EQ(1u, second.m_seen.size());
    EXPECT_EQ("handled", first.m_seen[0]);
    EXPECT_EQ(first.m_msg, second.m_msg);
}

TEST(MsgProcessorTest, NoHookHandlingRethrowsUnchanged)
{
    StubDestination dest;
    Hook hook(false);
    {
        iCore::MsgProcessor processor;
        processor.AddErrorHook(Utils::SafeRef<iCore::IMsgProcessorErrorHook>(&hook));
        processor.AddErrorHook(Utils::SafeRef<iCore::IMsgProcessorErrorHook>(&hook));  // called twice
        // Expecting range_error and not its base runtime_error shows that the exception goes on
        // with its own type; a copy made through a base class would not match.
        EXPECT_THROW(processor.DoProcessMsg(new FnMsg(&dest, []() { throw std::range_error("r"); }, nullptr)),
                     std::range_error);
    }
    // Adding the same hook again gives a second entry, so one exception leads to two calls.
    EXPECT_EQ(2u, hook.m_seen.size());
}

TEST(MsgProcessorTest, NonStdExceptionBypassesTheHooks)
{
    StubDestination dest;
    Hook hook(true);
    {
        iCore::MsgProcessor processor;
        processor.AddErrorHook(Utils::SafeRef<iCore::IMsgProcessorErrorHook>(&hook));
        bool deleted = false;
        // A hook is handed a std::exception, which NotStd does not derive from. So the hook is not
        // asked, although it would have handled the error, and the message is deleted all the
        // same.
        EXPECT_THROW(processor.DoProcessMsg(new FnMsg(&dest, []() { throw NotStd(); }, &deleted)), NotStd);
        EXPECT_TRUE(deleted);
    }
    EXPECT_TRUE(hook.m_seen.empty());
}

using MsgProcessorDeathTest = ::testing::Test;

TEST_F(MsgProcessorDeathTest, NestedProcessingEndsTheProcess)
{
    StubDestination dest;
    iCore::MsgProcessor processor;
    // Runs as the body of the outer message, while that one is still current. The processor takes
    // one message at a time and asserts on the second.
    auto nested = [&]() { processor.DoProcessMsg(new FnMsg(&dest, []() {}, nullptr)); };
    EXPECT_DEATH(processor.DoProcessMsg(new FnMsg(&dest, nested, nullptr)), "ESS::Assertion");
}

TEST_F(MsgProcessorDeathTest, NullMessageAndEmptyHook)
{
    iCore::MsgProcessor processor;
    // The two misuses are caught by assertions on the arguments: a null message is refused, and so
    // is an empty hook reference at the moment it is added, not when an error first needs it.
    EXPECT_DEATH(processor.DoProcessMsg(nullptr), "pT != 0");
    EXPECT_DEATH(processor.AddErrorHook(Utils::SafeRef<iCore::IMsgProcessorErrorHook>()), "!hook.IsEmpty\\(\\)");
}
