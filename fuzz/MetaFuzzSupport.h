#pragma once
// Helpers of the fuzz targets that decode meta objects: the encoding of an object, comparing two
// encodings, and the peak of the memory a decoding holds.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "BvMeta/BvMetaMsgpackSerializer.h"
#include "Utils/ByteArray.h"

// The sanitizers' allocation hooks (AddressSanitizer of gcc and clang alike; gcc ships no header
// that declares them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                          void (*onFree)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);

namespace FuzzSupport
{
    inline Utils::ByteArray Encode(const BvMeta::ObjectBase& obj)
    {
        Utils::ByteArray out;
        BvMeta::BvMetaMsgpackSerializer::Serialize(obj, out);
        return out;
    }

    // The most bytes held at once by the allocations made while one object of this class lives
    // (through the sanitizer's allocation hooks; one thread). Frees of older blocks count too.
    class AllocationPeak
    {
    public:
        AllocationPeak()
        {
            static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
            (void)installed;
            State() = {0, 0, true};
        }
        ~AllocationPeak() { State().active = false; }
        AllocationPeak(const AllocationPeak&) = delete;
        AllocationPeak& operator=(const AllocationPeak&) = delete;

        std::int64_t Bytes() const { return State().peak; }

    private:
        struct Counters
        {
            std::int64_t live;
            std::int64_t peak;
            bool active;
        };

        static Counters& State()
        {
            static Counters counters = {0, 0, false};
            return counters;
        }

        static void OnMalloc(const volatile void*, std::size_t size)
        {
            Counters& c = State();
            if (!c.active)
                return;
            c.live += static_cast<std::int64_t>(size);
            c.peak = std::max(c.peak, c.live);
        }

        static void OnFree(const volatile void* p)
        {
            Counters& c = State();
            if (c.active && p != nullptr)
                c.live -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
        }
    };

    inline bool SameBytes(const Utils::ByteArray& a, const Utils::ByteArray& b)
    {
        return a.Size() == b.Size() && (a.Size() == 0 || std::equal(a.GetData(), a.GetData() + a.Size(), b.GetData()));
    }
}
