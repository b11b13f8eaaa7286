#pragma once
// The implementation behind Utils::BlockAlloc (see BlockAlloc.h for the contract).
//
// Page layout: a 16-byte header {previous page, bytes still free at the end}, then blocks, each an
// 8-byte header {marker, size with header} and its data; the used area always ends with one
// 4-byte trailer (the page trail), which the next block's header overwrites. A heap block is
// header, data and its own trailer. Headers are read and written byte-wise: blocks need not be
// aligned for them.

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_set>

#include <boost/noncopyable.hpp>

#include "Utils/BlockAlloc.h"
#include "Utils/ThreadContextAssure.h"

namespace Utils
{
    class BlockAlloc::BlockAllocImpl final : public IRawAlloc, boost::noncopyable
    {
    public:
        static constexpr std::uint32_t c_pageMarker = 0x55555555;
        static constexpr std::uint32_t c_heapMarker = 0xAAAAAAAA;
        static constexpr std::uint32_t c_trailer = 0x33333333;
        static constexpr std::size_t c_pageHeaderSize = 16;
        static constexpr std::size_t c_blockHeaderSize = 8;
        static constexpr std::size_t c_trailerSize = 4;

        struct BlockHeader
        {
            std::uint32_t m_marker;
            std::uint32_t m_size;  // with the header
        };

        explicit BlockAllocImpl(const Params& params);
        ~BlockAllocImpl() override;

        Platform::byte* Alloc(std::size_t size) override;
        void Free(Platform::byte* p) override;

        std::string VerifyConsistency();
        bool IsAllAllocationsFreed();
        Stats UsageInfo();
        const Params& GetParams() const { return m_params; }

    private:
        struct PageHeader;
        class Scope;

        // Alloc and Free without the guard, and the same under the guard (the thread-safe mode,
        // and a single-thread allocator called from another thread).
        Platform::byte* AllocUnguarded(std::size_t size);
        void FreeUnguarded(Platform::byte* p);
        Platform::byte* AllocGuarded(std::size_t size);
        void FreeGuarded(Platform::byte* p);

        std::size_t BlockSizeFor(std::size_t size) const;  // rounded + header, or bad_alloc
        Platform::byte* AllocInPage(std::size_t blockSize);
        Platform::byte* AllocOnHeap(std::size_t blockSize);
        PageHeader* StartPage(std::size_t blockSize);  // the new current page, room checked
        enum class BlockKind { None, Page, Heap };

        // Where a block lies, by its address alone; its header is read only when it is ours.
        BlockKind KindOf(const Platform::byte* pBlock) const;
        bool InPage(const PageHeader* page, const Platform::byte* pBlock) const;
        bool HeaderAgrees(BlockHeader h, BlockKind kind) const;
        [[noreturn]] static void CorruptBlock(const Platform::byte* pBlock);
        void FreeHeapBlock(Platform::byte* pBlock, std::uint32_t size);
        void FreePageBlock(std::uint32_t size);

        std::string CheckPages() const;
        bool IsAllFreed() const;
        void ReleaseAll();

        PageHeader* m_current = nullptr;  // newest page; each page links to the one before
        const Params m_params;
        bool m_alignPow2 = false;
        // The largest request whose rounded block still fits the header and the statistics.
        std::size_t m_maxRequest = 0;
        // The creating thread's marker in single-thread mode (null in thread-safe mode): a call
        // that brings it needs no other guard.
        const void* m_ownerMarker = nullptr;
        Stats m_stats;
        std::unique_ptr<IThreadContextAssure> m_guard;
        // The guard by its own type, so the hot paths call it directly: exactly one is set.
        AsserterContextAssure* m_asserter = nullptr;
        MutexContextAssure* m_mutex = nullptr;

        // Live heap blocks (header addresses) and every page by its start: a pointer is read only
        // after it is known to be one of ours.
        std::unordered_set<const Platform::byte*> m_heapBlocks;
        std::map<const Platform::byte*, PageHeader*> m_pages;
    };
}
