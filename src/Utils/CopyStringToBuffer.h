#pragma once
// Bounded copy of a terminated string into a buffer of buffSize characters (buffSize 0 is fatal).
// True when the whole source fitted with room to spare; otherwise the last character of the
// buffer is a terminator and the result is false (also when exactly buffSize - 1 were copied).

#include <cstddef>

namespace Utils
{
    bool CopyStringToBuffer(char* dst, const char* src, std::size_t buffSize);
    bool CopyStringToBuffer(wchar_t* dst, const wchar_t* src, std::size_t buffSize);
}
