// One raise-and-catch of ESS::Exception (stack trace recorded, hooks run) beside a plain
// std::runtime_error raise-and-catch.

#include <stdexcept>

#include <benchmark/benchmark.h>

#include "ESS/ErrorsSubsystem.h"

namespace
{
    // Throw, unwinding and catch all happen inside the timed loop and in one function, so the
    // difference from BM_StdRuntimeError is roughly what ESS::Exception adds.
    void BM_EssExceptionWithStackTrace(benchmark::State& state)
    {
        for (auto _ : state)
        {
            try
            {
                ESS_THROW(ESS::Exception, L"benchmark failure");
            }
            catch (const ESS::Exception& e)
            {
                // Whatever StackTrace() costs is timed too, once per iteration.
                benchmark::DoNotOptimize(e.StackTrace().size());
            }
        }
    }
    BENCHMARK(BM_EssExceptionWithStackTrace);

    void BM_StdRuntimeError(benchmark::State& state)
    {
        for (auto _ : state)
        {
            try
            {
                throw std::runtime_error("benchmark failure");
            }
            catch (const std::runtime_error& e)
            {
                // The handler uses the caught object, as the one above does, keeping both loops
                // alike in shape.
                benchmark::DoNotOptimize(e.what());
            }
        }
    }
    BENCHMARK(BM_StdRuntimeError);
}
