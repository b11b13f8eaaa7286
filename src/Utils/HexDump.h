#pragma once
// Byte buffers as hexadecimal text ("0a 1b ff": two lower-case digits a byte, one blank between
// bytes) and back. A dump cut short ends with a blank and a suffix ("(...)" by default).

#include <cstddef>
#include <string>
#include <vector>

#include "Platform/PlatformTypes.h"

namespace Utils
{
    // pData must not be null (fatal). maxBytes 0 means no limit.
    void DumpToHexString(const void* pData, std::size_t size, std::string& out, std::size_t maxBytes,
                         const std::string& cutSuffix);
    std::string DumpToHexString(const void* pData, std::size_t size, std::size_t maxBytes = 0);
    void DumpToHexString(const std::vector<Platform::byte>& bytes, std::string& out);
    // An empty vector raises std::out_of_range.
    std::string DumpToHexString(const std::vector<Platform::byte>& bytes);

    // Reads exactly the dump form (one trailing blank accepted); anything else is fatal.
    std::vector<Platform::byte> HexDumpToVector(const std::string& text);
}
