// The block allocator and the per-thread allocator beside malloc/free, on the small sizes the block
// allocator is made for. One batch: 256 blocks allocated, then all freed; the block allocator is
// an arena made and dropped with the batch (its pages go back together).
//  - BlockAlloc: through the owner's handle, single-thread mode, no destruction checks;
//  - BlockAllocThreadSafe: the same guarded by its mutex;
//  - ThreadAlloc: every call goes through Utils::GetThreadAlloc() under a ThreadScopeAlloc;
//  - Malloc: the reference.

#include <cstddef>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "Utils/BlockAlloc.h"
#include "Utils/ThreadAlloc.h"

namespace
{
    constexpr int c_batch = 256;

    // Small sizes, and the whole range of page blocks (below the 1024-byte limit set here).
    constexpr std::size_t c_small[] = {16, 24, 40, 64, 100};
    constexpr std::size_t c_range[] = {16, 100, 250, 500, 1000};

    const std::size_t* g_sizes = c_small;
    std::size_t SizeAt(int i) { return g_sizes[i % 5]; }

    void UseSizes(benchmark::State& state) { g_sizes = state.range(0) == 0 ? c_small : c_range; }

    Utils::BlockAlloc::Params Params(bool threadSafe)
    {
        Utils::BlockAlloc::Params p;
        p.m_pageSize = 64 * 1024;
        p.m_maxPageBlockSize = 1024;
        p.m_threadSafe = threadSafe;
        p.m_checkOnDestroy = false;
        return p;
    }

    void RunBlockAlloc(benchmark::State& state, bool threadSafe)
    {
        UseSizes(state);
        Platform::byte* blocks[c_batch];
        for (auto _ : state)
        {
            Utils::BlockAlloc alloc(Params(threadSafe));
            const boost::shared_ptr<Utils::IRawAlloc> a = alloc.GetAlloc();
            for (int i = 0; i < c_batch; ++i)
                blocks[i] = a->Alloc(SizeAt(i));
            benchmark::DoNotOptimize(blocks);
            for (int i = 0; i < c_batch; ++i)
                a->Free(blocks[i]);
        }
        state.SetItemsProcessed(state.iterations() * c_batch);
    }

    void BM_BlockAlloc(benchmark::State& state) { RunBlockAlloc(state, false); }
    void BM_BlockAllocThreadSafe(benchmark::State& state) { RunBlockAlloc(state, true); }

    void BM_ThreadAlloc(benchmark::State& state)
    {
        UseSizes(state);
        Platform::byte* blocks[c_batch];
        for (auto _ : state)
        {
            Utils::BlockAlloc alloc(Params(false));
            Utils::ThreadScopeAlloc scope(alloc.GetAlloc());
            for (int i = 0; i < c_batch; ++i)
                blocks[i] = Utils::GetThreadAlloc()->Alloc(SizeAt(i));
            benchmark::DoNotOptimize(blocks);
            for (int i = 0; i < c_batch; ++i)
                Utils::GetThreadAlloc()->Free(blocks[i]);
        }
        state.SetItemsProcessed(state.iterations() * c_batch);
    }

    void BM_Malloc(benchmark::State& state)
    {
        UseSizes(state);
        void* blocks[c_batch];
        for (auto _ : state)
        {
            for (int i = 0; i < c_batch; ++i)
                blocks[i] = std::malloc(SizeAt(i));
            benchmark::DoNotOptimize(blocks);
            for (int i = 0; i < c_batch; ++i)
                std::free(blocks[i]);
        }
        state.SetItemsProcessed(state.iterations() * c_batch);
    }
}

// Argument 0: small sizes (16 to 100 bytes); 1: the whole page-block range (16 to 1000 bytes).
BENCHMARK(BM_BlockAlloc)->Arg(0)->Arg(1);
BENCHMARK(BM_BlockAllocThreadSafe)->Arg(0)->Arg(1);
BENCHMARK(BM_ThreadAlloc)->Arg(0)->Arg(1);
BENCHMARK(BM_Malloc)->Arg(0)->Arg(1);
