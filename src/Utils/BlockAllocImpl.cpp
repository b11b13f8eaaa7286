/*
 * Cuts small blocks one after another from the current page, takes large ones from the heap, and
 * checks a block's header before accepting its release. Alloc and Free pass through the Scope
 * guard unless the owning thread calls, then the unguarded half sizes or classifies the block and
 * takes the page or the heap branch. Both branches feed the statistics, which also serve as a
 * check: freed sums may not exceed allocated ones, and at destruction the two series are compared
 * to find blocks still in use.
 */
#include "Utils/BlockAllocImpl.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include <boost/make_shared.hpp>

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    namespace
    {
        using Platform::byte;

        // Copies byte by byte because a block may start at any address: with an alignment of 1, a
        // 5-byte request makes a 13-byte block, and the next header is then off a 4-byte boundary.
        std::uint32_t Read32(const byte* p)
        {
            std::uint32_t v;
            std::memcpy(&v, p, sizeof(v));
            return v;
        }

        void Write32(byte* p, std::uint32_t v) { std::memcpy(p, &v, sizeof(v)); }

        using BlockHeader = BlockAlloc::BlockAllocImpl::BlockHeader;

        struct BlockTrailer
        {
            std::uint32_t m_value;  // c_trailer
        };

        static_assert(sizeof(BlockHeader) == BlockAlloc::BlockAllocImpl::c_blockHeaderSize &&
                      sizeof(BlockTrailer) == BlockAlloc::BlockAllocImpl::c_trailerSize, "block layout");

        BlockHeader ReadHeader(const byte* block) { return {Read32(block), Read32(block + 4)}; }

        // blockSize includes the 8-byte header but not the trailer. A block of 24 has its marker
        // at 0, its size at 4 and its trailer at 24 to 27, so the memory must hold blockSize + 4
        // bytes.
        void WriteBlock(byte* block, std::uint32_t marker, std::size_t blockSize)
        {
            Write32(block, marker);
            Write32(block + 4, static_cast<std::uint32_t>(blockSize));
            Write32(block + blockSize, BlockAlloc::BlockAllocImpl::c_trailer);
        }

        // Sum() of an empty element is fatal; an empty series sums to 0 here.
        long long SumOf(const BlockAlloc::Stat& s) { return s.Empty() ? 0 : s.Sum(); }

        // Compares the number of samples and their total, not the single sizes, since blocks may
        // be freed in another order than they were allocated.
        bool SameSeries(const BlockAlloc::Stat& a, const BlockAlloc::Stat& b)
        {
            return a.Count() == b.Count() && SumOf(a) == SumOf(b);
        }
    }

    // A page: the header at its start, then its blocks. Bytes are its own allocation.
    struct BlockAlloc::BlockAllocImpl::PageHeader
    {
        // The page that was current before this one, null for the first. CheckPages and ReleaseAll
        // follow this chain from the newest page back.
        PageHeader* m_prev;
        // Bytes behind the last block, including the 4 its trailer occupies. The page size minus
        // this value is the offset of the next block: a fresh page of 65536 has 65520 left, so its
        // first block starts at 16.
        std::size_t m_availableBytes;

        byte* Start() { return reinterpret_cast<byte*>(this); }
    };

    // The guard around one operation; the single-thread kind is called directly (no lock to leave).
    class BlockAlloc::BlockAllocImpl::Scope
    {
    public:
        // The allocator's constructor sets just one of the two pointers, so a null m_asserter
        // means that the mutex exists.
        explicit Scope(const BlockAllocImpl& impl) : m_impl(impl)
        {
            if (m_impl.m_asserter != nullptr)
                m_impl.m_asserter->EnterScope();
            else
                m_impl.m_mutex->EnterScope();
        }

        ~Scope()
        {
            if (m_impl.m_mutex != nullptr)
                m_impl.m_mutex->LeaveScope();
        }

        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const BlockAllocImpl& m_impl;
    };

    BlockAlloc::BlockAllocImpl::BlockAllocImpl(const Params& params) : m_params(params)
    {
        static_assert(sizeof(PageHeader) == c_pageHeaderSize, "the page header is 16 bytes");
        ESS_ASSERT(m_params.m_pageSize > sizeof(PageHeader) + sizeof(BlockHeader) + sizeof(BlockTrailer));
        ESS_ASSERT(m_params.m_alignment >= 1);
        // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 12 & 11 is 8.
        // BlockSizeFor can then round with a mask instead of a division.
        m_alignPow2 = (m_params.m_alignment & (m_params.m_alignment - 1)) == 0;
        // The block must fit the 32-bit header and the statistics' int samples: a request rounds
        // up to at most the largest multiple of the alignment within that limit.
        constexpr std::size_t limit = INT_MAX - c_blockHeaderSize - c_trailerSize;
        // With an alignment of 8 the limit 2147483635 becomes 2147483632; adding header and
        // trailer gives 2147483644, still within INT_MAX.
        m_maxRequest = limit / m_params.m_alignment * m_params.m_alignment;
        if (m_params.m_threadSafe)
        {
            // m_guard owns the object, and the raw pointer taken before the move stays valid
            // because only ownership changes hands. m_ownerMarker is set only in the single-thread
            // branch further down.
            auto mutex = std::make_unique<MutexContextAssure>();
            m_mutex = mutex.get();
            m_guard = std::move(mutex);
            return;
        }
        auto asserter = std::make_unique<AsserterContextAssure>();
        m_asserter = asserter.get();
        m_ownerMarker = asserter->Creator();
        m_guard = std::move(asserter);
    }

    // The checks come first because they read pages that ReleaseAll frees. Each enters and leaves
    // its own scope, so the destructor opens one only for the release itself.
    BlockAlloc::BlockAllocImpl::~BlockAllocImpl()
    {
        if (m_params.m_checkOnDestroy)
        {
            const std::string problem = VerifyConsistency();
            if (!problem.empty())
                ESS_HALT("Memory heap corruption: " + problem);
            ESS_ASSERT(IsAllAllocationsFreed() && "Probably there is a memory leak.");
        }
        Scope scope(*this);
        ReleaseAll();
    }

    // The helpers of Alloc and Free are defined inline: in position-independent code the compiler
    // keeps a call to every out-of-line member, and these run once a block.
    inline std::size_t BlockAlloc::BlockAllocImpl::BlockSizeFor(std::size_t size) const
    {
        // Below m_maxRequest the rounding cannot wrap either.
        if (size > m_maxRequest)
            throw std::bad_alloc();
        // For 13 bytes, an alignment of 8 gives 20 & ~7 = 16, a block of 24 with its header; an
        // alignment of 12 takes the division, 24 / 12 * 12 = 24, a block of 32.
        const std::size_t align = m_params.m_alignment;
        const std::size_t rounded =
            m_alignPow2 ? (size + align - 1) & ~(align - 1) : (size + align - 1) / align * align;
        return rounded + c_blockHeaderSize;
    }

    // The creating thread of a single-thread allocator goes straight on; every other call takes
    // the guard (the mutex, or the check that fails on a foreign thread).
    byte* BlockAlloc::BlockAllocImpl::Alloc(std::size_t size)
    {
        if (AsserterContextAssure::ThreadMarker() != m_ownerMarker)
            return AllocGuarded(size);
        return AllocUnguarded(size);
    }

    byte* BlockAlloc::BlockAllocImpl::AllocGuarded(std::size_t size)
    {
        Scope scope(*this);
        return AllocUnguarded(size);
    }

    inline byte* BlockAlloc::BlockAllocImpl::AllocUnguarded(std::size_t size)
    {
        const std::size_t blockSize = BlockSizeFor(size);
        // The comparison uses the size with header. With the default limit of 1024 and alignment
        // of 8, a request of 1008 makes 1016 and goes to a page, while 1009 rounds up to 1024 and
        // goes to the heap.
        byte* block = blockSize < m_params.m_maxPageBlockSize ? AllocInPage(blockSize) : AllocOnHeap(blockSize);
        return block + c_blockHeaderSize;
    }

    BlockAlloc::BlockAllocImpl::PageHeader* BlockAlloc::BlockAllocImpl::StartPage(std::size_t size)
    {
        std::unique_ptr<byte[]> bytes(new byte[m_params.m_pageSize]);
        PageHeader* page = new (bytes.get()) PageHeader{m_current, m_params.m_pageSize - c_pageHeaderSize};
        // The page is entered in the map while the unique_ptr still owns its bytes. If emplace
        // throws, the memory is freed and m_current is unchanged.
        m_pages.emplace(bytes.get(), page);
        bytes.release();
        // The old page gets no further blocks once it is replaced, so its remainder is booked as
        // waste, the trailer's 4 bytes included.
        if (m_current != nullptr)
            m_stats.m_pageWasteSize.Add(static_cast<int>(m_current->m_availableBytes));
        m_current = page;
        PageHeader* pPage = m_current;
        // Even an empty page must take the block and its trailer, so m_maxPageBlockSize has to
        // suit m_pageSize; otherwise this assertion is fatal.
        ESS_ASSERT(pPage->m_availableBytes >= size + sizeof(BlockTrailer));
        return pPage;
    }

    inline byte* BlockAlloc::BlockAllocImpl::AllocInPage(std::size_t size)
    {
        PageHeader* pPage = m_current;
        if (pPage == nullptr || pPage->m_availableBytes < size + sizeof(BlockTrailer))
            pPage = StartPage(size);
        byte* block = pPage->Start() + m_params.m_pageSize - pPage->m_availableBytes;
        // Only the block is subtracted, not its trailer. The next block's header therefore
        // overwrites that trailer, and a page keeps a single one, behind its last block, where
        // CheckPages looks for it.
        pPage->m_availableBytes -= size;
        WriteBlock(block, c_pageMarker, size);
        m_stats.m_pageAllocSize.Add(static_cast<int>(size));
        return block;
    }

    byte* BlockAlloc::BlockAllocImpl::AllocOnHeap(std::size_t blockSize)
    {
        byte* block = new byte[blockSize + c_trailerSize];
        try
        {
            // Free recognises a heap block by this set. If the insertion throws, the block is
            // given back here, as no one else knows of it yet.
            m_heapBlocks.insert(block);
        }
        catch (...)
        {
            delete[] block;
            throw;
        }
        WriteBlock(block, c_heapMarker, blockSize);
        m_stats.m_heapAllocSize.Add(static_cast<int>(blockSize));
        return block;
    }

    inline bool BlockAlloc::BlockAllocImpl::InPage(const PageHeader* page, const byte* pBlock) const
    {
        const auto addr = reinterpret_cast<std::uintptr_t>(pBlock);
        const auto start = reinterpret_cast<std::uintptr_t>(page);
        const std::uintptr_t usedEnd = start + m_params.m_pageSize - page->m_availableBytes;
        // The end test allows equality because a request of 0 bytes makes a block that is only a
        // header, which may end exactly at the used area.
        return addr >= start + c_pageHeaderSize && addr + c_blockHeaderSize <= usedEnd;
    }

    inline BlockAlloc::BlockAllocImpl::BlockKind BlockAlloc::BlockAllocImpl::KindOf(const byte* pBlock) const
    {
        // The current page first: most frees are of recent blocks.
        if (m_current != nullptr && InPage(m_current, pBlock))
            return BlockKind::Page;
        if (!m_heapBlocks.empty() && m_heapBlocks.count(pBlock) != 0)
            return BlockKind::Heap;
        // upper_bound finds the first page starting above the address, so its predecessor is the
        // only page that can contain it. With pages at 1000 and 9000, address 9040 leads to the
        // page at 9000.
        auto next = m_pages.upper_bound(pBlock);
        if (next != m_pages.begin() && InPage(std::prev(next)->second, pBlock))
            return BlockKind::Page;
        return BlockKind::None;  // nothing of ours: not to be read
    }

    // The size test mirrors the choice made in AllocUnguarded, so a marker and a size from
    // different kinds do not match. Kind None fails both branches.
    inline bool BlockAlloc::BlockAllocImpl::HeaderAgrees(BlockHeader h, BlockKind kind) const
    {
        // One marker compare and one size compare; a pointer not of ours is never read.
        if (kind == BlockKind::Page)
            return h.m_marker == c_pageMarker && h.m_size < m_params.m_maxPageBlockSize;
        return kind == BlockKind::Heap && h.m_marker == c_heapMarker && h.m_size >= m_params.m_maxPageBlockSize;
    }

    // Out of the hot path: the caller only tests.
    [[gnu::cold, gnu::noinline]] void BlockAlloc::BlockAllocImpl::CorruptBlock(const byte* pBlock)
    {
        auto BlockCheck = [](const byte*) { return false; };
        ESS_ASSERT(BlockCheck(pBlock) && "Corrupted memory block!");
        std::abort();  // not reached: the assertion ends the process
    }

    void BlockAlloc::BlockAllocImpl::Free(byte* p)
    {
        if (AsserterContextAssure::ThreadMarker() != m_ownerMarker)
            return FreeGuarded(p);
        FreeUnguarded(p);
    }

    void BlockAlloc::BlockAllocImpl::FreeGuarded(byte* p)
    {
        Scope scope(*this);
        FreeUnguarded(p);
    }

    inline void BlockAlloc::BlockAllocImpl::FreeUnguarded(byte* p)
    {
        byte* pBlock = p - c_blockHeaderSize;
        const BlockKind kind = KindOf(pBlock);
        // The header is read only after the address has been found in a page or in the heap set;
        // an unknown pointer gets a zero header, which HeaderAgrees rejects.
        const BlockHeader h = kind == BlockKind::None ? BlockHeader{0, 0} : ReadHeader(pBlock);
        if (!HeaderAgrees(h, kind))
            CorruptBlock(pBlock);
        if (kind == BlockKind::Heap)
            FreeHeapBlock(pBlock, h.m_size);
        else
            FreePageBlock(h.m_size);
    }

    void BlockAlloc::BlockAllocImpl::FreeHeapBlock(byte* pBlock, std::uint32_t size)
    {
        // The trailer is located through the size in the header, so the header must have been
        // checked before this read.
        if (Read32(pBlock + size) != c_trailer)
            ESS_HALT("Header2Trailer(pBlock)->Check()");
        m_stats.m_heapFreeSize.Add(static_cast<int>(size));
        ESS_ASSERT(m_stats.m_heapFreeSize.Sum() <= m_stats.m_heapAllocSize.Sum());
        // The address leaves the set before the memory is released, so a second Free of it no
        // longer finds a heap block.
        m_heapBlocks.erase(pBlock);
        delete[] pBlock;
    }

    inline void BlockAlloc::BlockAllocImpl::FreePageBlock(std::uint32_t size)
    {
        // The memory is not reused: only the statistics learn of it.
        m_stats.m_pageFreeSize.Add(static_cast<int>(size));
        // With two blocks of 24 handed out the allocated sum is 48, and a third release of 24
        // would bring the freed sum to 72 and end here.
        ESS_ASSERT(m_stats.m_pageFreeSize.Sum() <= m_stats.m_pageAllocSize.Sum());
    }

    std::string BlockAlloc::BlockAllocImpl::CheckPages() const
    {
        // Freed blocks stay in their pages, so the walk counts every block ever cut and its sum
        // must equal the allocated total, not the bytes still in use.
        long long sum = 0;
        for (PageHeader* page = m_current; page != nullptr; page = page->m_prev)
        {
            const byte* start = page->Start();
            const byte* freeArea = start + m_params.m_pageSize - page->m_availableBytes;
            if (Read32(freeArea) != c_trailer)
                return "Page trail is corrupted.";
            for (const byte* block = start + c_pageHeaderSize; block < freeArea;)
            {
                const BlockHeader h = ReadHeader(block);
                // The size is tested before it is used as the step: a size of 0 would keep the
                // loop in place, and one beyond the used area would lead to reads outside it.
                const bool known = HeaderAgrees(h, BlockKind::Page) || HeaderAgrees(h, BlockKind::Heap);
                // A size that does not move forward within the used area cannot be walked.
                if (!known || h.m_size < c_blockHeaderSize ||
                    h.m_size > static_cast<std::size_t>(freeArea - block))
                    return "Corrupted memory block.";
                sum += h.m_size;
                block += h.m_size;
            }
        }
        if (sum != SumOf(m_stats.m_pageAllocSize))
            return "Paged blocks chain inconsistency.";
        return {};
    }

    std::string BlockAlloc::BlockAllocImpl::VerifyConsistency()
    {
        std::string problem;
        {
            // The guard covers only the walk. It is left before the exception is raised, so the
            // hooks run without the allocator's mutex held.
            Scope scope(*this);
            problem = CheckPages();
        }
        if (problem.empty())
            return {};
        // Raised so that the exception hooks see the finding; its report is the answer.
        try
        {
            ESS_THROW_PAYLOAD(ESS::Exception, problem, boost::any());
        }
        catch (const ESS::Exception& e)
        {
            return e.what();
        }
    }

    bool BlockAlloc::BlockAllocImpl::IsAllFreed() const
    {
        return SameSeries(m_stats.m_pageAllocSize, m_stats.m_pageFreeSize) &&
               SameSeries(m_stats.m_heapAllocSize, m_stats.m_heapFreeSize);
    }

    bool BlockAlloc::BlockAllocImpl::IsAllAllocationsFreed()
    {
        Scope scope(*this);
        return IsAllFreed();
    }

    BlockAlloc::Stats BlockAlloc::BlockAllocImpl::UsageInfo()
    {
        Scope scope(*this);
        return m_stats;
    }

    void BlockAlloc::BlockAllocImpl::ReleaseAll()
    {
        while (m_current != nullptr)
        {
            PageHeader* page = m_current;
            // The link is read first because the page header lies inside the memory being deleted.
            m_current = page->m_prev;
            delete[] page->Start();
        }
        m_pages.clear();
        // Nobody can give these back once the allocator is gone.
        for (const byte* block : m_heapBlocks)
            delete[] block;
        m_heapBlocks.clear();
    }

    // ---- the owner ------------------------------------------------------------------------

    BlockAlloc::BlockAlloc(const Params& params) : m_impl(boost::make_shared<BlockAllocImpl>(params)) {}

    BlockAlloc::~BlockAlloc()
    {
        // With detaching allowed the implementation outlives the owner, and its destruction checks
        // run when the last handle goes.
        ESS_ASSERT(m_impl->GetParams().m_allowDetach || ReadyForDelete());
    }

    boost::shared_ptr<IRawAlloc> BlockAlloc::GetAlloc() const { return m_impl; }

    BlockAlloc::Stats BlockAlloc::UsageInfo() const { return m_impl->UsageInfo(); }

    std::string BlockAlloc::Validate() const { return m_impl->VerifyConsistency(); }

    // The owner's own m_impl accounts for the one reference; each handle from GetAlloc adds to the
    // same count.
    bool BlockAlloc::ReadyForDelete() const { return m_impl.use_count() == 1; }
}
