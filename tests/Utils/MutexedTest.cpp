/*
 * Exercises a wrapper that hands out its value through the pointer from LockPtr. Copies of the
 * wrapper share one body, so threads that each captured a copy still add to the same counter. The
 * death test covers a pointer built from no body.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "TestSupport/ErrorText.h"
#include "Utils/Mutexed.h"
#include "Utils/MutexedSelfTest.h"
#include "Utils/ThreadRunFn.h"

using TestUtils::Fatal;

TEST(MutexedTest, HoldsMoveOnlyValuesAndNestedLocks)
{
    Utils::Mutexed<std::unique_ptr<int>> cell(std::make_unique<int>(10));
    EXPECT_EQ(10, **cell.LockPtr());

    struct X
    {
        int a = 1;
        int b = 2;
    };
    Utils::Mutexed<X> x;
    {
        auto p = x.LockPtr();
        p->a = 5;
        auto again = x.LockPtr();  // recursive by default
        EXPECT_EQ(7, again->a + again->b);
    }
}

TEST(MutexedTest, CopiesShareOneBody)
{
    Utils::Mutexed<int> a(0), b(1);
    a = b;
    *a.LockPtr() = 42;
    EXPECT_EQ(42, *b.LockPtr());
    EXPECT_EQ(a.GetBody(), b.GetBody());
}

TEST(MutexedTest, ManyThreadsCountPastTwoToThe32)
{
    // 0xFFFFFF00 is 256 below 2^32, and 64 * 1024 = 0x10000 increments carry it to 0x10000FF00, so
    // a 32-bit count or a single lost update gives another total.
    Utils::Mutexed<unsigned long long> counter(0xFFFFFF00ull);
    const int threads = 64, rounds = 1024;
    {
        // The block ends the handles before the total is read; the exact count needs the threads
        // finished by then.
        std::vector<std::unique_ptr<Utils::IVirtualDestroy>> handles;
        for (int t = 0; t < threads; ++t)
        {
            handles.push_back(Utils::CreateThreadRunFn([counter]()
                {
                    for (int i = 0; i < rounds; ++i)
                        ++*counter.LockPtr();
                }, "test"));
        }
    }
    EXPECT_EQ(0x10000FF00ull, *counter.LockPtr());
}

TEST(MutexedTest, SelfTestPassesAndA32BitCounterFailsIt)
{
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] { Utils::MutexedTest(); }), "<none>");
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] { Utils::MutexedMultiThreadTest<std::uint32_t>(); }), "*p == val");
}

TEST(MutexedDeathTest, PointerWithoutBody)
{
    using Cell = Utils::Mutexed<int>;
    EXPECT_DEATH(Cell::Ptr(boost::shared_ptr<Cell::Body>()), Fatal("m_p != 0"));
}
