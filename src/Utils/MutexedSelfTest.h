#pragma once
// The self-test of Mutexed: exported for test runners, called by nothing in the system. It
// exercises the wrapper's own checks on a few values, then lets 64 threads (512 on Windows) add 1
// to one counter 1024 times each, every time under the counter's lock; the counter starts at
// 0xFFFFFF00, so a lost update or a 32-bit counter fails "*p == val" (ESS::TutException).
// MutexedMultiThreadTest is the counting part alone over a counter type of its own
// (unsigned long long as the self-test has it, or std::uint32_t, which must fail).

#include <cstdint>

namespace Utils
{
    void MutexedTest();

    template<class TCounter>
    void MutexedMultiThreadTest();
    extern template void MutexedMultiThreadTest<unsigned long long>();
    extern template void MutexedMultiThreadTest<std::uint32_t>();
}
