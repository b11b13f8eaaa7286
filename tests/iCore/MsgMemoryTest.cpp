// Message memory: blocks deleted on another thread go back to the thread that made them, large
// messages and blocks whose maker has ended are handled, and messages posted across threads
// reuse their blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "iCore/MsgMemory.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCoreTestObjects.h"

using namespace iCore;

namespace
{
    constexpr std::size_t c_small = 64;

    // Runs fn on a thread of its own and waits for it.
    template<class F>
    void OnOtherThread(F fn)
    {
        std::thread t(fn);
        t.join();
    }
}

TEST(MsgMemoryTest, ABlockDeletedOnAnotherThreadIsMadeAgainOnItsMakersThread)
{
    void* first = MsgMemory::Allocate(c_small);
    std::memset(first, 0x5A, c_small);
    OnOtherThread([first]() { MsgMemory::Free(first); });

    // The maker's own spare blocks go first; the returned one follows them.
    std::vector<void*> made;
    bool again = false;
    for (std::size_t i = 0; i <= 2 * MsgMemory::c_keep + 1 && !again; ++i)
    {
        made.push_back(MsgMemory::Allocate(c_small));
        again = made.back() == first;
    }
    for (void* p : made)
        MsgMemory::Free(p);
    EXPECT_TRUE(again);
}

TEST(MsgMemoryTest, LargeBlocksAndBlocksOfEndedThreadsAreFreedAnywhere)
{
    std::vector<void*> blocks;
    OnOtherThread([&blocks]() {
        for (std::size_t size : {std::size_t(1), c_small, MsgMemory::c_blockBytes, 4 * MsgMemory::c_blockBytes})
        {
            void* p = MsgMemory::Allocate(size);
            std::memset(p, 0x33, size);
            blocks.push_back(p);
        }
    });
    // Their maker has ended: they go back to its cache, which the next thread takes over.
    for (void* p : blocks)
        MsgMemory::Free(p);
    OnOtherThread([]() {
        void* p = MsgMemory::Allocate(c_small);
        std::memset(p, 0x44, c_small);
        MsgMemory::Free(p);
    });
    MsgMemory::Free(nullptr);
}

TEST(MsgMemoryTest, MessagesPostedFromAnotherThreadRunInOrderWhileTheirBlocksAreReused)
{
    MsgThread thread("MsgMemory");
    std::vector<int> ran;
    iCoreTest::TestObject* object = nullptr;
    MsgThreadFnBlocked(thread, [&]() { object = new iCoreTest::TestObject(thread); });
    OnOtherThread([&]() {
        for (int i = 0; i < 20000; ++i)
            object->PutFunctor([&ran, i]() { ran.push_back(i); });
    });
    MsgThreadFnBlocked(thread, [&]() { delete object; });
    ASSERT_EQ(20000u, ran.size());
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(i, ran[static_cast<std::size_t>(i)]);
}
