#pragma once
// Base64 of RFC 4648 (alphabet below, pad "="). Stateless.

#include <string>

#include "Utils/ByteArray.h"

namespace Utils
{
    extern const std::string base64_chars;

    class Base64
    {
    public:
        static std::string Encode(const void* data, unsigned int size);
        // Reads up to the first "=" or the first character outside the alphabet and ignores the
        // rest; a lone last character gives nothing. Never fails. The array's capacity is
        // text.size() * 3 / 4 (non-null, also for an empty text).
        static ByteArray Decode(const std::string& text);
    };
}
