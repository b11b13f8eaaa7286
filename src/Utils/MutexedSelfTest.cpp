/*
 * Exercises Mutexed on single values in one thread, then as a counter raised by many threads at
 * once. The total is compared with one computed in 64 bits, so a lost update and a counter that
 * wraps both fail the check.
 */
#include "Utils/MutexedSelfTest.h"

#include <memory>
#include <vector>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/OsVersion.h"
#include "Utils/Mutexed.h"
#include "Utils/ThreadRunFn.h"

namespace
{
    using MutexR = Platform::MutexRecursive;

    // No checks of its own: the wrapper's assertions run.
    void SimpleTests()
    {
        {
            Utils::Mutexed<std::unique_ptr<int>, MutexR> value(std::make_unique<int>(10));
            // A Ptr built straight from the body takes the same lock as LockPtr would.
            Utils::Mutexed<std::unique_ptr<int>, MutexR>::Ptr p(value.GetBody());
            static_cast<void>(**p);
        }
        {
            struct X
            {
                int a = 0;
                int b = 0;
            };
            Utils::Mutexed<X, MutexR> x;
            // The temporary Ptr unlocks at the end of this statement; p below keeps the lock until
            // its block ends.
            x.LockPtr()->a = 1;
            auto p = x.LockPtr();
            p->a = 2;
            p->b = 3;
        }
        {
            Utils::Mutexed<int, MutexR> first(0);
            Utils::Mutexed<int, MutexR> second(1);
            first = second;
        }
    }
}

template<class TCounter>
void Utils::MutexedMultiThreadTest()
{
    using Counter = Mutexed<TCounter, MutexR>;
    const TCounter start = static_cast<TCounter>(0xFFFFFF00ull);
    const int threads = Platform::OsVersion().IsOSWin() ? 512 : 64;
    const int rounds = 1024;
    Counter counter(start);
    {
        std::vector<std::unique_ptr<IVirtualDestroy>> handles;
        for (int t = 0; t < threads; ++t)
        {
            // The lambda's copy of counter shares the body, so every thread adds to the same value
            // under the same mutex.
            handles.push_back(CreateThreadRunFn(
                [counter]() {
                    for (int i = 0; i < rounds; ++i)
                    {
                        typename Counter::Ptr p = counter.LockPtr();
                        *p += 1;
                    }
                },
                "test"));
        }
    }  // each handle waits for its thread
    // With 64 threads this is 4294967040 + 65536 = 4295032576, while a std::uint32_t counter would
    // end at 65280.
    const unsigned long long val = 0xFFFFFF00ull + static_cast<unsigned long long>(threads) * rounds;
    typename Counter::Ptr p = counter.LockPtr();
    ESS_TUT_CHECK(*p == val);
}

template void Utils::MutexedMultiThreadTest<unsigned long long>();
template void Utils::MutexedMultiThreadTest<std::uint32_t>();

void Utils::MutexedTest()
{
    SimpleTests();
    MutexedMultiThreadTest<unsigned long long>();
}
