// The per-thread allocator slot and its scopes.

#include <thread>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "UtilsTestHelpers.h"
#include "Utils/ThreadAlloc.h"

namespace
{
    class CountingAlloc : public Utils::IRawAlloc
    {
    public:
        explicit CountingAlloc(int* destroyed = nullptr) : m_destroyed(destroyed) {}
        ~CountingAlloc() override
        {
            if (m_destroyed != nullptr)
                ++*m_destroyed;
        }
        Platform::byte* Alloc(std::size_t size) override { return new Platform::byte[size]; }
        void Free(Platform::byte* p) override { delete[] p; }

    private:
        int* m_destroyed;
    };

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
    ClearSlot clear;
    EXPECT_FALSE(Utils::GetThreadAlloc());
    const auto a = Make();
    Utils::SetThreadAlloc(a);
    EXPECT_EQ(a, Utils::GetThreadAlloc());
    bool otherSawNull = false;
    std::thread([&otherSawNull]() { otherSawNull = !Utils::GetThreadAlloc(); }).join();
    EXPECT_TRUE(otherSawNull);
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
        EXPECT_EQ(1, destroyed);  // released when the scope began
    }
    EXPECT_FALSE(Utils::GetThreadAlloc());
}

TEST(ThreadAllocDeathTest, EndingAnOuterScopeFirstIsFatal)
{
    EXPECT_DEATH(
        {
            auto outer = std::make_unique<Utils::ThreadScopeAlloc>(Make());
            Utils::ThreadScopeAlloc inner(Make());
            outer.reset();
        },
        UtilsTest::AssertText("GetThreadAlloc() == m_cur"));
}
