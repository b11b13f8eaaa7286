// The dividing helpers of checked division. This file is built with -fnon-call-exceptions and
// without UBSan's divide check (src/CMakeLists.txt): the trap of the division itself is what
// turns into Utils::DivByZero. The functions hold nothing that needs cleaning up, so leaving them
// from the faulting instruction is sound with every compiler.

#include "Platform/CheckedDiv.h"

__attribute__((noinline)) int Platform::CheckedDivide(int numerator, int denominator)
{
    return numerator / denominator;
}

__attribute__((noinline)) long long Platform::CheckedDivide(long long numerator, long long denominator)
{
    return numerator / denominator;
}
