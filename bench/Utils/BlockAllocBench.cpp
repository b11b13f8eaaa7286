// The block allocator and the per-thread allocator beside malloc/free, on sizes the block allocator
// cuts from its pages. One batch: 256 blocks allocated, then released. The block allocator is an
// arena made and dropped with each batch (its pages go back together), used two ways:
//  - Free: every block freed one by one (each free updates the statistics and checks the block);
//  - ReleaseTogether: no frees, the pages go back with the allocator (what it is made for).
// BlockAlloc calls through the owner's handle (single-thread mode, no destruction checks),
// BlockAllocThreadSafe the same under its mutex, ThreadAlloc through Utils::GetThreadAlloc() under
// a ThreadScopeAlloc on every call. Malloc is the reference.
// Argument 0: small sizes (16 to 100 bytes); 1: the whole page-block range (16 to 1000 bytes).

#include <cstddef>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "Utils/BlockAlloc.h"
#include "Utils/ThreadAlloc.h"

namespace
{
    constexpr int c_batch = 256;
    constexpr std::size_t c_small[] = {16, 24, 40, 64, 100};
    constexpr std::size_t c_range[] = {16, 100, 250, 500, 1000};

    const std::size_t* Sizes(const benchmark::State& state) { return state.range(0) == 0 ? c_small : c_range; }

    Utils::BlockAlloc::Params Params(bool threadSafe)
    {
        Utils::BlockAlloc::Params p;
        p.m_pageSize = 64 * 1024;
        p.m_maxPageBlockSize = 1024;
        p.m_threadSafe = threadSafe;
        p.m_checkOnDestroy = false;
        return p;
    }

    enum class Use { Free, ReleaseTogether };

    // TGet: the allocator to call, asked on every call.
    template<class TGet>
    void Batch(const std::size_t* sizes, Use use, TGet get)
    {
        Platform::byte* blocks[c_batch];
        for (int i = 0; i < c_batch; ++i)
            blocks[i] = get()->Alloc(sizes[i % 5]);
        benchmark::DoNotOptimize(blocks);
        if (use == Use::ReleaseTogether)
            return;
        for (int i = 0; i < c_batch; ++i)
            get()->Free(blocks[i]);
    }

    void RunBlockAlloc(benchmark::State& state, bool threadSafe, Use use)
    {
        const std::size_t* sizes = Sizes(state);
        for (auto _ : state)
        {
            Utils::BlockAlloc alloc(Params(threadSafe));
            const boost::shared_ptr<Utils::IRawAlloc> a = alloc.GetAlloc();
            Batch(sizes, use, [&a]() -> const boost::shared_ptr<Utils::IRawAlloc>& { return a; });
        }
        state.SetItemsProcessed(state.iterations() * c_batch);
    }

    void RunThreadAlloc(benchmark::State& state, Use use)
    {
        const std::size_t* sizes = Sizes(state);
        for (auto _ : state)
        {
            Utils::BlockAlloc alloc(Params(false));
            Utils::ThreadScopeAlloc scope(alloc.GetAlloc());
            Batch(sizes, use, []() -> const boost::shared_ptr<Utils::IRawAlloc>& { return Utils::GetThreadAlloc(); });
        }
        state.SetItemsProcessed(state.iterations() * c_batch);
    }

    void BM_BlockAlloc_Free(benchmark::State& state) { RunBlockAlloc(state, false, Use::Free); }
    void BM_BlockAlloc_ReleaseTogether(benchmark::State& state) { RunBlockAlloc(state, false, Use::ReleaseTogether); }
    void BM_BlockAllocThreadSafe_Free(benchmark::State& state) { RunBlockAlloc(state, true, Use::Free); }
    void BM_ThreadAlloc_Free(benchmark::State& state) { RunThreadAlloc(state, Use::Free); }
    void BM_ThreadAlloc_ReleaseTogether(benchmark::State& state) { RunThreadAlloc(state, Use::ReleaseTogether); }

    void BM_Malloc(benchmark::State& state)
    {
        const std::size_t* sizes = Sizes(state);
        void* blocks[c_batch];
        for (auto _ : state)
        {
            for (int i = 0; i < c_batch; ++i)
                blocks[i] = std::malloc(sizes[i % 5]);
            benchmark::DoNotOptimize(blocks);
            for (int i = 0; i < c_batch; ++i)
                std::free(blocks[i]);
        }
        state.SetItemsProcessed(state.iterations() * c_batch);
    }
}

BENCHMARK(BM_BlockAlloc_Free)->Arg(0)->Arg(1);
BENCHMARK(BM_BlockAlloc_ReleaseTogether)->Arg(0)->Arg(1);
BENCHMARK(BM_BlockAllocThreadSafe_Free)->Arg(0)->Arg(1);
BENCHMARK(BM_ThreadAlloc_Free)->Arg(0)->Arg(1);
BENCHMARK(BM_ThreadAlloc_ReleaseTogether)->Arg(0)->Arg(1);
BENCHMARK(BM_Malloc)->Arg(0)->Arg(1);
