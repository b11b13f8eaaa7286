/*
 * Copies narrow and wide strings through one template, which is given the copy and length
 * functions of the character type.
 */
#include "Utils/CopyStringToBuffer.h"

#include <cstring>
#include <cwchar>

#include "ESS/ErrorsSubsystem.h"

namespace
{
    template<class TChar, class TCopy, class TLen>
    bool CopyBounded(TChar* dst, const TChar* src, std::size_t buffSize, TCopy copy, TLen length)
    {
        ESS_ASSERT(buffSize >= 1);
        // Copies at most buffSize - 1 characters and pads the rest of them with terminators.
        copy(dst, src, buffSize - 1);
        // With buffSize 4, "ab" is shorter than 3 and already has its terminator from the padding;
        // "abc" fills all three places and needs the one written below.
        if (length(src) < buffSize - 1)
            return true;
        dst[buffSize - 1] = 0;
        return false;
    }
}

bool Utils::CopyStringToBuffer(char* dst, const char* src, std::size_t buffSize)
{
    return CopyBounded(dst, src, buffSize, std::strncpy, std::strlen);
}

bool Utils::CopyStringToBuffer(wchar_t* dst, const wchar_t* src, std::size_t buffSize)
{
    return CopyBounded(dst, src, buffSize, std::wcsncpy, std::wcslen);
}
