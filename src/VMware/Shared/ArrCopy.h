#pragma once
// Copies a text into a fixed character array, zero-filling the rest: the host's 8-byte channel
// name fields. A text of exactly the array's size fills it without a terminating zero; a longer
// one is a broken contract (fatal "TArrSize >= src.size()").

#include <cstddef>
#include <cstring>
#include <string_view>

#include "ESS/ErrorsSubsystem.h"

namespace VMware::Shared
{
    template<std::size_t TArrSize>
    void ArrCopy(char (&dst)[TArrSize], std::string_view src)
    {
        ESS_ASSERT(TArrSize >= src.size());
        std::memset(dst, 0, TArrSize);
        std::memcpy(dst, src.data(), src.size());
    }
}
