// The per-thread allocator slot and its scopes.

#include <thread>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "UtilsTestHelpers.h"
#include "Utils/ThreadAlloc.h"

namespace
{
    // Serves memory from new[] and delete[] and reports its own end through the two pointers.
    // Either may be null; otherwise the variable must outlive the allocator, since the destructor
    // writes to it.
    class CountingAlloc : public Utils::IRawAlloc
    {
    public:
        // destroyed: counts the destruction; currentAtEnd: whether the destroying thread still
        // had an allocator then.
        explicit CountingAlloc(int* destroyed = nullptr, bool* currentAtEnd = nullptr)
            : m_destroyed(destroyed), m_currentAtEnd(currentAtEnd)
        {
        }
        ~CountingAlloc() override
        {
            if (m_destroyed != nullptr)
                ++*m_destroyed;
            if (m_currentAtEnd != nullptr)
                *m_currentAtEnd = static_cast<bool>(Utils::GetThreadAlloc());
        }
        Platform::byte* Alloc(std::size_t size) override { return new Platform::byte[size]; }
        void Free(Platform::byte* p) override { delete[] p; }

    private:
        int* m_destroyed;
        bool* m_currentAtEnd;
    };

    // The caller receives the sole owner, so a test decides through the pointers it keeps how long
    // the allocator lives.
    boost::shared_ptr<Utils::IRawAlloc> Make(int* destroyed = nullptr)
    {
        return boost::make_shared<CountingAlloc>(destroyed);
    }

    // Leaves the calling thread's slot empty at the end of a test.
    struct ClearSlot
    {
        ~ClearSlot() { Utils::SetThreadAlloc(nullptr); }
    };
}

TEST(ThreadAllocTest, EachThreadHasItsOwnSlot)
{
    // Declared first so that it is destroyed last. The slot belongs to the thread and outlives a
    // test, and an allocator left in it would break the next test that expects an empty slot.
    ClearSlot clear;
    EXPECT_FALSE(Utils::GetThreadAlloc());
    const auto a = Make();
    Utils::SetThreadAlloc(a);
    EXPECT_EQ(a, Utils::GetThreadAlloc());
    bool otherSawNull = false;
    std::thread([&otherSawNull]() { otherSawNull = !Utils::GetThreadAlloc(); }).join();
    EXPECT_TRUE(otherSawNull);
}

TEST(ThreadAllocTest, ThreadEndReleasesItsAllocatorAfterClearingTheSlot)
{
    int destroyed = 0;
    // Starts as true so that the false expected below can come just from the destructor.
    bool currentAtEnd = true;
    std::thread([&destroyed, &currentAtEnd]() {
        // The slot is the sole owner once this statement ends, so the thread's end must destroy
        // the allocator.
        Utils::SetThreadAlloc(boost::make_shared<CountingAlloc>(&destroyed, &currentAtEnd));
    }).join();
    EXPECT_EQ(1, destroyed);
    EXPECT_FALSE(currentAtEnd);
}

TEST(ThreadAllocTest, ScopesNestAndRestoreInReverseOrder)
{
    ClearSlot clear;
    const auto before = Make();
    const auto a1 = Make();
    const auto a2 = Make();
    Utils::SetThreadAlloc(before);
    {
        Utils::ThreadScopeAlloc outer(a1);
        EXPECT_EQ(a1, Utils::GetThreadAlloc());
        {
            Utils::ThreadScopeAlloc inner(a2);
            EXPECT_EQ(a2, Utils::GetThreadAlloc());
        }
        EXPECT_EQ(a1, Utils::GetThreadAlloc());
        {
            // A null allocator is a valid scope: it hides the outer one until it ends.
            Utils::ThreadScopeAlloc none(nullptr);
            EXPECT_FALSE(Utils::GetThreadAlloc());
        }
        EXPECT_EQ(a1, Utils::GetThreadAlloc());
    }
    EXPECT_EQ(before, Utils::GetThreadAlloc());
}

TEST(ThreadAllocTest, ScopeHoldsThePreviousAllocatorOnlyWeakly)
{
    ClearSlot clear;
    int destroyed = 0;
    Utils::SetThreadAlloc(Make(&destroyed));  // only the slot owns it
    {
        Utils::ThreadScopeAlloc scope(Make());
        // The slot was the sole owner, so replacing its content destroys the allocator at once.
        // When the scope ends there is nothing left to restore and the slot becomes empty. Whoever
        // needs the earlier allocator back must hold it elsewhere, as the nesting test does with
        // its local pointers.
        EXPECT_EQ(1, destroyed);  // released when the scope began
    }
    EXPECT_FALSE(Utils::GetThreadAlloc());
}

TEST(ThreadAllocDeathTest, EndingAnOuterScopeFirstIsFatal)
{
    // Resetting the outer scope while the inner one is active finds the inner allocator in the
    // slot, not its own, and that check ends the process.
    EXPECT_DEATH(
        {
            auto outer = std::make_unique<Utils::ThreadScopeAlloc>(Make());
            Utils::ThreadScopeAlloc inner(Make());
            outer.reset();
        },
        UtilsTest::AssertText("GetThreadAlloc() == m_cur"));
}
