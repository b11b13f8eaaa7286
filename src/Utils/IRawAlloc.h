#pragma once
// A raw block allocator: Alloc gives a block of at least the requested size, Free gives it back.
// Implemented by Utils::BlockAlloc; installed per thread through Utils::ThreadScopeAlloc.
// Whether an implementation may be called from several threads is its own business.

#include <cstddef>

#include "Platform/PlatformTypes.h"
#include "Utils/IBasicInterface.h"

namespace Utils
{
    class IRawAlloc : public IBasicInterface
    {
    public:
        virtual Platform::byte* Alloc(std::size_t size) = 0;
        virtual void Free(Platform::byte* p) = 0;
    };
}
