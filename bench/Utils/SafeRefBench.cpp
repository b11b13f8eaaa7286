// Taking and releasing one safe reference (a copy of a SafeRef), beside the same work on a bare
// atomic counter (the floor: one add and one subtract) and on a boost::shared_ptr copy.

#include <atomic>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "Utils/SafeRef.h"

namespace
{
    class IFoo
    {
    public:
        virtual ~IFoo() = default;
        virtual int Foo() = 0;
    };

    class Server : public Utils::SafeRefServer, public IFoo
    {
    public:
        int Foo() override { return 1; }
    };

    void BM_SafeRefTakeAndRelease(benchmark::State& state)
    {
        static Server server;  // shared by the benchmark threads, like the other two
        const Utils::SafeRef<IFoo> held(&server);
        for (auto _ : state)
        {
            Utils::SafeRef<IFoo> copy(held);
            benchmark::DoNotOptimize(&copy);
        }
    }
    BENCHMARK(BM_SafeRefTakeAndRelease)->ThreadRange(1, 4);

    void BM_AtomicCounterAddAndSubtract(benchmark::State& state)
    {
        static std::atomic<int> counter{0};
        for (auto _ : state)
        {
            counter.fetch_add(1, std::memory_order_acq_rel);
            benchmark::DoNotOptimize(&counter);
            counter.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
    BENCHMARK(BM_AtomicCounterAddAndSubtract)->ThreadRange(1, 4);

    void BM_SharedPtrCopy(benchmark::State& state)
    {
        static const boost::shared_ptr<int> held = boost::make_shared<int>(1);
        for (auto _ : state)
        {
            boost::shared_ptr<int> copy(held);
            benchmark::DoNotOptimize(&copy);
        }
    }
    BENCHMARK(BM_SharedPtrCopy)->ThreadRange(1, 4);
}
