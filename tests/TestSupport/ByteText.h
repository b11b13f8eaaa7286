#pragma once
// Byte arrays written and read as std::string in tests.

#include <string>

#include "Utils/ByteArray.h"

namespace TestSupport
{
    inline std::string Text(const Utils::ByteArray& data)
    {
        if (data.IsNull() || data.Size() == 0)
            return std::string();
        return std::string(reinterpret_cast<const char*>(data.GetData()), data.Size());
    }

    inline Utils::ByteArray Bytes(const std::string& text) { return Utils::ByteArray(text.data(), text.size()); }
}
