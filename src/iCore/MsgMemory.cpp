#include "iCore/MsgMemory.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include <sanitizer/asan_interface.h>  // no-op macros unless built with AddressSanitizer

namespace
{
    struct MsgBlockCache;

    // Precedes every message; keeps the message at the heap's alignment.
    struct alignas(16) MsgBlockHeader
    {
        MsgBlockCache* owner;  // null: a heap block of its own
        MsgBlockHeader* next;
    };

    struct MsgBlockCache
    {
        MsgBlockHeader* local = nullptr;  // the owner's spare blocks
        std::size_t owned = 0;            // blocks made by this cache and not given back to the heap
        alignas(64) std::atomic<MsgBlockHeader*> returned{nullptr};  // pushed by deleting threads
    };

    // Caches of threads that ended, for the next threads that start. Never destroyed: blocks may
    // come back to them at any time, up to the process's end.
    std::mutex& SpareCachesMutex()
    {
        static std::mutex* mutex = new std::mutex;
        return *mutex;
    }

    std::vector<MsgBlockCache*>& SpareCaches()
    {
        static std::vector<MsgBlockCache*>* caches = new std::vector<MsgBlockCache*>;
        return *caches;
    }

    thread_local MsgBlockCache* t_msgCache = nullptr;
    thread_local bool t_msgCacheGone = false;  // the thread is ending: its cache has passed on

    struct MsgCacheRelease
    {
        ~MsgCacheRelease()
        {
            t_msgCacheGone = true;
            if (t_msgCache == nullptr)
                return;
            std::lock_guard<std::mutex> lock(SpareCachesMutex());
            SpareCaches().push_back(t_msgCache);
            t_msgCache = nullptr;
        }
    };

    MsgBlockCache* ThisThreadsCache()
    {
        if (t_msgCache != nullptr || t_msgCacheGone)
            return t_msgCache;
        static thread_local MsgCacheRelease release;
        (void)release;
        std::lock_guard<std::mutex> lock(SpareCachesMutex());
        std::vector<MsgBlockCache*>& spare = SpareCaches();
        if (spare.empty())
        {
            t_msgCache = new MsgBlockCache;
        }
        else
        {
            t_msgCache = spare.back();
            spare.pop_back();
        }
        return t_msgCache;
    }

    constexpr std::size_t c_msgPayloadBytes = iCore::MsgMemory::c_blockBytes - sizeof(MsgBlockHeader);

    // A spare block's message bytes are out of bounds until it is handed out again.
    void PoisonPayload(MsgBlockHeader* h) { ASAN_POISON_MEMORY_REGION(h + 1, c_msgPayloadBytes); }
    void* HandOut(MsgBlockHeader* h)
    {
        ASAN_UNPOISON_MEMORY_REGION(h + 1, c_msgPayloadBytes);
        return h + 1;
    }
    void FreeSpare(MsgBlockHeader* h)
    {
        ASAN_UNPOISON_MEMORY_REGION(h + 1, c_msgPayloadBytes);
        std::free(h);
    }

    MsgBlockHeader* HeapBlock(std::size_t bytes, MsgBlockCache* owner)
    {
        void* p = std::malloc(bytes);
        if (p == nullptr)
            throw std::bad_alloc();
        MsgBlockHeader* h = static_cast<MsgBlockHeader*>(p);
        h->owner = owner;
        h->next = nullptr;
        return h;
    }

    // Owner's thread: the spare list from what came back, beyond c_keep given back to the heap.
    void TakeReturned(MsgBlockCache& cache)
    {
        MsgBlockHeader* h = cache.returned.exchange(nullptr, std::memory_order_acquire);
        while (h != nullptr && cache.owned > iCore::MsgMemory::c_keep)
        {
            MsgBlockHeader* next = h->next;
            FreeSpare(h);
            --cache.owned;
            h = next;
        }
        cache.local = h;
    }
}

void* iCore::MsgMemory::Allocate(std::size_t size)
{
    MsgBlockCache* cache = size <= c_msgPayloadBytes ? ThisThreadsCache() : nullptr;
    if (cache == nullptr)
        return HeapBlock(size + sizeof(MsgBlockHeader), nullptr) + 1;
    if (cache->local == nullptr)
        TakeReturned(*cache);
    MsgBlockHeader* h = cache->local;
    if (h == nullptr)
    {
        h = HeapBlock(c_blockBytes, cache);
        ++cache->owned;
        return h + 1;
    }
    cache->local = h->next;
    return HandOut(h);
}

void iCore::MsgMemory::Free(void* p) noexcept
{
    if (p == nullptr)
        return;
    MsgBlockHeader* h = static_cast<MsgBlockHeader*>(p) - 1;
    MsgBlockCache* owner = h->owner;
    if (owner == nullptr)
    {
        std::free(h);
        return;
    }
    if (owner == t_msgCache)
    {
        if (owner->owned > c_keep)
        {
            std::free(h);
            --owner->owned;
            return;
        }
        PoisonPayload(h);
        h->next = owner->local;
        owner->local = h;
        return;
    }
    PoisonPayload(h);
    MsgBlockHeader* head = owner->returned.load(std::memory_order_relaxed);
    do
        h->next = head;
    while (!owner->returned.compare_exchange_weak(head, h, std::memory_order_release, std::memory_order_relaxed));
}
