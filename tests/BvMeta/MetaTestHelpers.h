#pragma once
// Byte helpers of the meta-object tests: hexadecimal text ("0A A1 61") to and from byte arrays,
// and the encoding of an object as such text.

#include <cctype>
#include <string>

#include "BvMeta/BvMetaMsgpackSerializer.h"
#include "Utils/ByteArray.h"
#include "Utils/HexDump.h"

namespace MetaTest
{
    inline Utils::ByteArray Bytes(const std::string& hex)
    {
        if (hex.empty())
            return Utils::ByteArray(std::size_t(0));
        const std::vector<Platform::byte> bytes = Utils::HexDumpToVector(hex);
        return Utils::ByteArray(bytes.data(), bytes.size());
    }

    // Upper-case hexadecimal, one blank between bytes.
    inline std::string Hex(const Utils::ByteArray& ba)
    {
        std::string res = ba.ToString();
        for (char& c : res)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return res;
    }

    inline std::string Hex(const std::string& bytes)
    {
        return bytes.empty() ? std::string() : Hex(Utils::ByteArray(bytes));
    }

    inline std::string Encode(const BvMeta::ObjectBase& obj)
    {
        Utils::ByteArray out;
        BvMeta::BvMetaMsgpackSerializer::Serialize(obj, out);
        return Hex(out);
    }
}
