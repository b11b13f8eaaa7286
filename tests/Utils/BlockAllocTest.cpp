// The block allocator: page and heap blocks, statistics, corruption and leak checks.

#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "UtilsTestHelpers.h"
#include "Utils/BlockAlloc.h"

using Utils::BlockAlloc;

namespace
{
    // The defaults keep the sums easy to do by hand: pages of 128 bytes, blocks below 64 bytes cut
    // from pages, data aligned to 8.
    BlockAlloc::Params SmallPages(std::size_t pageSize = 128, std::size_t maxPageBlock = 64)
    {
        BlockAlloc::Params p;
        p.m_name = "test";
        p.m_pageSize = pageSize;
        p.m_maxPageBlockSize = maxPageBlock;
        p.m_alignment = 8;
        return p;
    }

    // Reads the block size that is kept in the 4 bytes just before the data. It includes the
    // 8-byte header, and memcpy avoids reading the bytes through a pointer of another type.
    std::uint32_t HeaderSize(const Platform::byte* p)
    {
        std::uint32_t v;
        std::memcpy(&v, p - 4, 4);
        return v;
    }
}

TEST(BlockAllocTest, SmallBlocksComeFromPagesLargeOnesFromTheHeap)
{
    BlockAlloc alloc(SmallPages());
    auto a = alloc.GetAlloc();

    Platform::byte* small = a->Alloc(1);  // 8 data + 8 header
    EXPECT_EQ(16u, HeaderSize(small));
    Platform::byte* next = a->Alloc(8);
    EXPECT_EQ(small + 16, next);            // cut right after the previous block
    Platform::byte* border = a->Alloc(56);  // block size 64 == the limit: heap
    Platform::byte* big = a->Alloc(1000);

    // Sizes are counted with rounding and header, not as requested: two page blocks of 16 make 32,
    // and the heap blocks are 56 + 8 = 64 and 1000 + 8 = 1008.
    const BlockAlloc::Stats s = alloc.UsageInfo();
    EXPECT_EQ(2u, s.m_pageAllocSize.Count());
    EXPECT_EQ(32, s.m_pageAllocSize.Sum());
    EXPECT_EQ(2u, s.m_heapAllocSize.Count());
    EXPECT_EQ(64 + 1008, s.m_heapAllocSize.Sum());
    EXPECT_EQ("", alloc.Validate());

    for (Platform::byte* p : {small, next, border, big})
        a->Free(p);
    const BlockAlloc::Stats after = alloc.UsageInfo();
    EXPECT_EQ(32, after.m_pageFreeSize.Sum());
    EXPECT_EQ(64 + 1008, after.m_heapFreeSize.Sum());
}

TEST(BlockAllocTest, FullPageStartsANewOneAndRecordsItsWaste)
{
    // 128-byte page: 112 bytes after the header; blocks of 48 (40 + 8) need 52 free.
    BlockAlloc alloc(SmallPages());
    auto a = alloc.GetAlloc();
    Platform::byte* blocks[3];
    for (Platform::byte*& p : blocks)
        p = a->Alloc(40);
    // Two blocks use 96 of the 112 bytes and leave 16, less than the 52 the third one needs. The
    // third opens a new page, and the 16 bytes are recorded as the waste of the first.
    const BlockAlloc::Stats s = alloc.UsageInfo();
    EXPECT_EQ(1u, s.m_pageWasteSize.Count());
    EXPECT_EQ(112 - 2 * 48, s.m_pageWasteSize.Sum());
    EXPECT_EQ("", alloc.Validate());
    // Frees from the older page and the current one count alike, every sample exactly.
    Platform::byte* small = a->Alloc(8);  // 16 with its header
    a->Free(blocks[2]);
    a->Free(small);
    a->Free(blocks[0]);
    a->Free(blocks[1]);
    const BlockAlloc::Stats after = alloc.UsageInfo();
    // The four frees add up to 3 * 48 + 16 = 160. The small block goes second, so it sets the
    // minimum, while the last sample is the 48 of blocks[1].
    EXPECT_EQ(4u, after.m_pageFreeSize.Count());
    EXPECT_EQ(3 * 48 + 16, after.m_pageFreeSize.Sum());
    EXPECT_EQ(16, after.m_pageFreeSize.Min());
    EXPECT_EQ(48, after.m_pageFreeSize.Max());
    EXPECT_EQ(48, after.m_pageFreeSize.Last());
}

TEST(BlockAllocTest, CorruptedPageTrailIsReportedAsText)
{
    BlockAlloc::Params p = SmallPages();
    // The block is left damaged and unfreed, so the check at destruction is switched off to let
    // the test reach its end.
    p.m_checkOnDestroy = false;
    BlockAlloc alloc(p);
    Platform::byte* block = alloc.GetAlloc()->Alloc(8);
    std::memset(block + 8, 0, 4);  // the 4 bytes after the last block of the page
    const std::string report = alloc.Validate();
    EXPECT_NE(std::string::npos, report.find("Page trail is corrupted.")) << report;
}

TEST(BlockAllocTest, CorruptedHeaderIsReportedAsText)
{
    BlockAlloc::Params p = SmallPages();
    p.m_checkOnDestroy = false;
    BlockAlloc alloc(p);
    Platform::byte* block = alloc.GetAlloc()->Alloc(8);
    alloc.GetAlloc()->Alloc(8);
    // Overwrites the marker, which starts 8 bytes before the data, and leaves the size in the 4
    // bytes after it intact.
    std::memset(block - 8, 0x11, 4);
    EXPECT_NE(std::string::npos, alloc.Validate().find("Corrupted memory block."));
}

TEST(BlockAllocTest, SizesThatCannotBeHeldAreRefused)
{
    BlockAlloc alloc(SmallPages());
    auto a = alloc.GetAlloc();
    // Adding the 8-byte header would wrap the first two sizes round to 7 and 0, push 0x7FFFFFFF
    // past the signed 32-bit range, and leave 1 << 40 too large for the 32-bit size field. A
    // refused request must not show up in the statistics either.
    for (std::size_t size : {std::size_t(-1), std::size_t(-8), std::size_t(0x7FFFFFFF), std::size_t(1) << 40})
        EXPECT_THROW(a->Alloc(size), std::bad_alloc) << size;
    EXPECT_EQ(0u, alloc.UsageInfo().m_heapAllocSize.Count());
}

TEST(BlockAllocTest, ThreadSafeAllocatorServesSeveralThreads)
{
    BlockAlloc::Params p = SmallPages(4096, 256);
    p.m_threadSafe = true;
    BlockAlloc alloc(p);
    // Each thread gets its own copy of the lambda and with it a handle to the same allocator. work
    // is declared after alloc, so its handle is given up before the owner is destroyed.
    auto work = [a = alloc.GetAlloc()]()
        {
            // Sizes run from 0 to 399 around a limit of 256, so both page and heap blocks are
            // made, and empty requests are served too.
            for (int i = 0; i < 2000; ++i)
                a->Free(a->Alloc(static_cast<std::size_t>(i % 400)));
        };
    std::thread t1(work), t2(work);
    t1.join();
    t2.join();
    // Two threads with 2000 requests each make 4000, however they divide between pages and heap;
    // an update lost between the threads would lower the sum.
    EXPECT_EQ(4000u, alloc.UsageInfo().m_pageAllocSize.Count() + alloc.UsageInfo().m_heapAllocSize.Count());
    EXPECT_EQ("", alloc.Validate());
}

TEST(BlockAllocTest, DetachedImplementationLivesWithItsLastHandle)
{
    BlockAlloc::Params p = SmallPages();
    p.m_allowDetach = true;
    boost::shared_ptr<Utils::IRawAlloc> handle;
    {
        BlockAlloc alloc(p);
        handle = alloc.GetAlloc();
        // The handle taken above still refers to the implementation, so it is not ready to go.
        // With m_allowDetach set, the owner may be destroyed all the same.
        EXPECT_FALSE(alloc.ReadyForDelete());
    }
    // The owner is gone by now, so this call relies on the handle alone to keep the implementation
    // alive.
    handle->Free(handle->Alloc(10));
}

TEST(BlockAllocDeathTest, ConstructionChecksThePageSize)
{
    // The page header takes 128 - 112 = 16 bytes, the block header 8 and the trailer 4, 28 in all.
    // The comparison is strict, so 28 is refused and 29 is the smallest size accepted.
    EXPECT_DEATH(BlockAlloc(SmallPages(28)),
                 UtilsTest::AssertText("m_params.m_pageSize > sizeof(PageHeader) + sizeof(BlockHeader) + sizeof(BlockTrailer)"));
    BlockAlloc accepted(SmallPages(29, 8));
}

TEST(BlockAllocDeathTest, DoubleFreesAndForeignPointersAreCaught)
{
    // A page block freed twice passes until the freed sum exceeds the allocated sum.
    EXPECT_DEATH(
        {
            BlockAlloc alloc(SmallPages());
            auto a = alloc.GetAlloc();
            Platform::byte* p = a->Alloc(8);
            a->Alloc(8);
            a->Free(p);
            a->Free(p);  // 32 freed of 32: still passes
            a->Free(p);
        },
        UtilsTest::AssertText("m_stats.m_pageFreeSize.Sum() <= m_stats.m_pageAllocSize.Sum()"));
    // A heap block freed twice is caught at once, without reading the freed memory.
    EXPECT_DEATH(
        {
            BlockAlloc alloc(SmallPages());
            auto a = alloc.GetAlloc();
            Platform::byte* p = a->Alloc(500);
            a->Alloc(500);
            a->Free(p);
            a->Free(p);
        },
        UtilsTest::AssertText("BlockCheck(pBlock) && \"Corrupted memory block!\""));
    // The pointer lies 8 bytes into the array so that reading a header in front of it stays within
    // bounds. The zeros found there are not a valid marker.
    EXPECT_DEATH(
        {
            BlockAlloc alloc(SmallPages());
            Platform::byte foreign[16] = {};
            alloc.GetAlloc()->Free(foreign + 8);
        },
        UtilsTest::AssertText("BlockCheck(pBlock) && \"Corrupted memory block!\""));
}

TEST(BlockAllocDeathTest, HeapTrailerOverwriteIsCaughtOnFree)
{
    // 100 bytes are rounded up to 104, so the trailer begins at p + 104. Writing there goes
    // unnoticed until Free looks at it.
    EXPECT_DEATH(
        {
            BlockAlloc alloc(SmallPages());
            auto a = alloc.GetAlloc();
            Platform::byte* p = a->Alloc(100);
            std::memset(p + 104, 0, 4);
            a->Free(p);
        },
        UtilsTest::AssertText("Header2Trailer(pBlock)->Check()"));
}

TEST(BlockAllocDeathTest, BrokenHeaderIsCaughtOnFree)
{
    // Offset of the 32-bit field before the data (8: marker, 4: size) and what is written there.
    struct Case
    {
        // Bytes asked for: 8 makes a page block of 16, and 100 makes a heap block of 104 + 8 =
        // 112.
        std::size_t m_request;
        std::size_t m_offset;
        std::uint32_t m_value;
    };
    const Case cases[] = {
        {8, 8, 0xAAAAAAAA},    // a page block marked as a heap block
        {8, 4, 64},            // a page block's size on the heap side of the limit
        {100, 8, 0x55555555},  // a heap block marked as a page block
        {100, 4, 16},          // a heap block's size on the page side of the limit
    };
    for (const Case& c : cases)
    {
        // Marker and size must agree on the side of the 64-byte limit. Each case changes one of
        // them and leaves the other, such as a size of 64 under a page marker, so that neither
        // field can be believed alone.
        EXPECT_DEATH(
            {
                BlockAlloc alloc(SmallPages());
                auto a = alloc.GetAlloc();
                Platform::byte* p = a->Alloc(c.m_request);
                std::memcpy(p - c.m_offset, &c.m_value, 4);
                a->Free(p);
            },
            UtilsTest::AssertText("BlockCheck(pBlock) && \"Corrupted memory block!\""))
            << c.m_request << " " << c.m_offset;
    }
}

TEST(BlockAllocDeathTest, DestructionChecksLeaksCorruptionAndHandles)
{
    EXPECT_DEATH(
        {
            BlockAlloc alloc(SmallPages());
            alloc.GetAlloc()->Alloc(8);
        },
        UtilsTest::AssertText("IsAllAllocationsFreed() && \"Probably there is a memory leak.\""));
    // The block is freed before alloc goes, so the damaged trail is what gets reported and not a
    // leak.
    EXPECT_DEATH(
        {
            BlockAlloc alloc(SmallPages());
            Platform::byte* p = alloc.GetAlloc()->Alloc(8);
            p[8] = 0;  // the page trail
            alloc.GetAlloc()->Free(p);
        },
        ">>>\nMemory heap corruption: .*Page trail is corrupted\\.");
    // handle is declared before alloc and therefore destroyed after it, so the implementation is
    // still in use when the owner's destructor runs. SmallPages does not set m_allowDetach, which
    // would permit this.
    EXPECT_DEATH(
        {
            boost::shared_ptr<Utils::IRawAlloc> handle;
            BlockAlloc alloc(SmallPages());
            handle = alloc.GetAlloc();  // still held when the owner goes
        },
        UtilsTest::AssertText("m_impl->GetParams().m_allowDetach || ReadyForDelete()"));
}

TEST(BlockAllocDeathTest, SingleThreadAllocatorRefusesOtherThreads)
{
    // The allocator is made on one thread and used from another. SmallPages leaves m_threadSafe at
    // its default, so the first Alloc from the new thread is fatal.
    EXPECT_DEATH(
        {
            BlockAlloc alloc(SmallPages());
            auto a = alloc.GetAlloc();
            std::thread([a]() { a->Alloc(8); }).join();
        },
        UtilsTest::AssertText("Current()"));
}
