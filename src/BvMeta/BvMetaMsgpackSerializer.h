#pragma once
// Meta objects in their msgpack wire form: a flat sequence of the fields in declaration order
// (base-class fields first), each simple value preceded by its type tag, a vector as tag 15, the
// count and the elements, nested objects inline; no names, no header, no end mark. The receiver
// must know the class. See MsgPackSerializer.h and MsgPackDeserializer.h for the byte forms and
// the errors. Both calls run on the calling thread; the object must not change meanwhile.

#include <cstddef>

#include "BvMeta/ObjectBase.h"

namespace Utils { class ByteArray; }

namespace BvMeta
{
    class BvMetaMsgpackSerializer
    {
    public:
        // Appends the encoding of 'object' to 'out'; bytes already in 'out' stay in front.
        static void Serialize(const ObjectBase& object, Utils::ByteArray& out);
        // A new array of exactly 'headroom' unwritten bytes (for the caller's header) followed by
        // the encoding of 'object'.
        static Utils::ByteArray Serialize(const ObjectBase& object, std::size_t headroom);
        // The same into 'out', whose record is reused (the encoding written straight into it)
        // when 'out' is its sole owner and it has room; else 'out' becomes a new array. An
        // exception leaves 'out' of its old size with unspecified bytes.
        static void Serialize(const ObjectBase& object, std::size_t headroom, Utils::ByteArray& out);

        // Fills every field of 'object' (normally a new one) from 'in', which must hold exactly
        // one encoding of its class: bytes after it fail with "After deserialization N bytes
        // left unused. Possibly wrong input data.". Throws at the first error; the fields read
        // before it keep their new values and the caller discards the object.
        template<class T>
        static void Deserialize(T& object, const Utils::ByteArray& in)
        {
            DeserializeObject(object, in);
        }

        static void DeserializeObject(ObjectBase& object, const Utils::ByteArray& in);
        // The same over 'size' bytes at 'data' (null only when 'size' is 0), read in place.
        static void DeserializeObject(ObjectBase& object, const void* data, std::size_t size);
    };
}
