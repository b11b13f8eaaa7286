#pragma once
// The bytes the process holds allocated on the heap right now, for tests that bound what a
// structure keeps (compare two readings around it). Under AddressSanitizer or ThreadSanitizer the
// sanitizer's allocator counts; otherwise glibc's.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BV_TEST_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BV_TEST_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef BV_TEST_SANITIZER_ALLOCATOR
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace TestSupport
{
    inline std::size_t AllocatedBytes()
    {
#ifdef BV_TEST_SANITIZER_ALLOCATOR
        return __sanitizer_get_current_allocated_bytes();
#else
        return mallinfo2().uordblks;
#endif
    }
}
