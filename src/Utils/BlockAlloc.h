#pragma once
// A page-based allocator for many small blocks, with statistics and corruption checks.
//
// Blocks whose size with header is below m_maxPageBlockSize are cut one after another from pages
// of m_pageSize bytes and never reused: freeing one only counts it, and the pages go back together
// when the allocator dies. Larger blocks come from the heap one by one and go back on Free. Every
// block carries a header (kind marker and size) and a trailer mark, checked on Free and by
// Validate(); a heap block freed twice, a foreign pointer or a broken header is the fatal
// assertion 'BlockCheck(pBlock) && "Corrupted memory block!"'. A request whose block would not fit
// in 31 bits is refused with std::bad_alloc.
//
// The owner (BlockAlloc) holds the implementation; GetAlloc() hands out shared handles to it, and
// the implementation lives until the last of them goes. Thread-safe mode guards every operation
// with one mutex; otherwise every operation must run on the creating thread.

#include <cstddef>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Utils/IRawAlloc.h"
#include "Utils/StatisticElement.h"

namespace Utils
{
    class BlockAlloc
    {
    public:
        struct Params
        {
            std::string m_name;                  // kept, not shown anywhere
            std::size_t m_pageSize = 64 * 1024;  // must exceed 28 (page header, block header, trailer)
            std::size_t m_maxPageBlockSize = 1024;
            bool m_threadSafe = false;
            std::size_t m_alignment = 8;         // at least 1
            bool m_allowDetach = false;          // may the owner die while handles exist
            bool m_checkOnDestroy = true;        // verify and check for leaks when the pages go
        };

        using Stat = StatisticElement<int, long long, unsigned int>;

        struct Stats
        {
            Stat m_pageAllocSize;   // sizes (with header) of page blocks handed out
            Stat m_heapAllocSize;   // sizes (with header) of heap blocks handed out
            Stat m_pageWasteSize;   // bytes left unused in a page when a new one was started
            Stat m_pageFreeSize;    // sizes of freed page blocks
            Stat m_heapFreeSize;    // sizes of freed heap blocks
        };

        class BlockAllocImpl;

        explicit BlockAlloc(const Params& params);
        // Fatal "m_impl->GetParams().m_allowDetach || ReadyForDelete()" while handles exist,
        // unless detaching is allowed.
        ~BlockAlloc();
        BlockAlloc(const BlockAlloc&) = delete;
        BlockAlloc& operator=(const BlockAlloc&) = delete;

        boost::shared_ptr<IRawAlloc> GetAlloc() const;
        Stats UsageInfo() const;
        std::string Validate() const;  // empty when consistent, else the report of the first fault
        bool ReadyForDelete() const;   // no handle besides the owner's

    private:
        boost::shared_ptr<BlockAllocImpl> m_impl;
    };
}
