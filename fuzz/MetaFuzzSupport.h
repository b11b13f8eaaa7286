#pragma once
// Helpers of the fuzz targets that decode meta objects: the encoding of an object, and comparing
// two encodings.

#include <algorithm>

#include "BvMeta/BvMetaMsgpackSerializer.h"
#include "Utils/ByteArray.h"

namespace FuzzSupport
{
    inline Utils::ByteArray Encode(const BvMeta::ObjectBase& obj)
    {
        Utils::ByteArray out;
        BvMeta::BvMetaMsgpackSerializer::Serialize(obj, out);
        return out;
    }

    inline bool SameBytes(const Utils::ByteArray& a, const Utils::ByteArray& b)
    {
        return a.Size() == b.Size() && (a.Size() == 0 || std::equal(a.GetData(), a.GetData() + a.Size(), b.GetData()));
    }
}
