#pragma once
// The msgpack reader of meta objects: reads what MsgPackSerializer writes, one msgpack value at a
// time, in place over the input (msgpack-cxx's parser; nothing is copied but the values taken).
//
// Each simple field is its tag, checked against the field's type, then its value, converted with
// msgpack-cxx's range checks. Failures are exceptions, nothing is logged:
//   ESS::Exception "Not enough byte to deserialize " + the raw type name of what was being read
//     (also for a vector or wide-string count the remaining bytes cannot hold, and for a value
//     whose memory would exceed the decoding's budget: refused before anything is allocated),
//     "Not enough byte to deserialize raw bytes array",
//     "Another type expected: expected: E, actual: A", "Wrong size";
//   msgpack::type_error for a value of the wrong msgpack kind or out of range; for a map or an
//     array, refused at its header (no nesting is ever parsed), its text is "Another type
//     expected: expected: " + the raw type name of what was being read (or "raw bytes array") +
//     ", actual: map" (or "array");
//   msgpack::unpack_error "parse error" for invalid bytes, D9, bin (C4-C6) and ext (C7-C9, D4-D8);
//   SmartEnum::ConvertionException for an integer that is no member of a smart enum.
// Memory: a decoding may allocate at most c_memoryFactor times its input plus c_memorySlack bytes.
// Everything decoded is charged the heap block it takes, before the allocation: a vector its
// count times its element's size, a string or wide string the room the library gives it (twice
// its inline room at least), a byte array its record's one block (the shared count, the record
// and the bytes); each block as the heap hands it out (its header and rounding included). So a
// count the wire form allows (elements of one byte, or of none: a class without fields) cannot
// make a small input take far more memory than a small multiple of its size.
// One deserializer serves one decoding on one thread; the input must not change meanwhile.

#include <cstddef>
#include <cstdint>
#include <string>

#include "BvMeta/BvMetaSerializationProcessor.h"

namespace BvMeta
{
    class MsgPackDeserializer
    {
    public:
        class Parser;  // msgpack-cxx's parser (opaque), kept for the whole decoding: the thread's spare one when free

        explicit MsgPackDeserializer(const Utils::ByteArray& in);
        // Over 'size' bytes at 'data' (null only when 'size' is 0).
        MsgPackDeserializer(const void* data, std::size_t size);
        ~MsgPackDeserializer();
        MsgPackDeserializer(const MsgPackDeserializer&) = delete;
        MsgPackDeserializer& operator=(const MsgPackDeserializer&) = delete;

        MsgPackDeserializer& operator>>(unsigned char& value);
        MsgPackDeserializer& operator>>(short& value);
        MsgPackDeserializer& operator>>(int& value);
        MsgPackDeserializer& operator>>(long long& value);
        MsgPackDeserializer& operator>>(unsigned short& value);
        MsgPackDeserializer& operator>>(unsigned int& value);
        MsgPackDeserializer& operator>>(unsigned long long& value);
        MsgPackDeserializer& operator>>(float& value);   // float 32 or 64 only
        MsgPackDeserializer& operator>>(double& value);  // float 32 or 64 only
        MsgPackDeserializer& operator>>(std::string& value);

        // One raw of exactly 'length' bytes: its bytes, in place in the input.
        const unsigned char* Get(std::size_t length);

        // Whether the bytes left can hold 'count' items of at least 'minBytes' (taken as 1 when 0)
        // each: a count they cannot hold is refused before anything is allocated for it.
        bool CanHold(std::uint64_t count, std::size_t minBytes) const
        {
            return count <= Remaining() / (minBytes != 0 ? minBytes : 1);
        }

        // Takes 'bytes' of memory from the decoding's budget; false (nothing taken) when the budget
        // has less left.
        bool Charge(std::uint64_t bytes)
        {
            if (bytes > m_memoryLeft)
                return false;
            m_memoryLeft -= bytes;
            return true;
        }

        // Room for what real messages hold: a wide character takes 4 bytes for its 1 on the wire, a
        // string of 3 characters in a vector 32 for its 5, a device entry about 5 times its bytes.
        // Empty strings or devices by the million (16 and 18 times their bytes) are refused.
        static constexpr std::uint64_t c_memoryFactor = 8;
        static constexpr std::uint64_t c_memorySlack = 1024 * 1024;

        std::size_t Consumed() const { return m_offset; }
        std::size_t Remaining() const { return m_size - m_offset; }

    private:
        struct Value;

        // false: the input ends before the value does. A map or an array is refused as no value of
        // 'expected' (a type name).
        bool Unpack(Value& value, const char* expected);
        template<class T>
        MsgPackDeserializer& Read(T& value);
        Parser& GetParser() { return *m_parser; }

        const char* m_data;
        std::size_t m_size;
        std::size_t m_offset = 0;
        std::uint64_t m_memoryLeft;
        Parser* m_parser;  // owned
    };

    template<>
    struct SerializationProtocol<MsgPackDeserializer>
    {
        static void Deserialize(MsgPackDeserializer& d, bool* value);
        static void Deserialize(MsgPackDeserializer& d, unsigned char* value);
        static void Deserialize(MsgPackDeserializer& d, short* value);
        static void Deserialize(MsgPackDeserializer& d, int* value);
        static void Deserialize(MsgPackDeserializer& d, long long* value);
        static void Deserialize(MsgPackDeserializer& d, unsigned short* value);
        static void Deserialize(MsgPackDeserializer& d, unsigned int* value);
        static void Deserialize(MsgPackDeserializer& d, unsigned long long* value);
        static void Deserialize(MsgPackDeserializer& d, float* value);
        static void Deserialize(MsgPackDeserializer& d, double* value);
        static void Deserialize(MsgPackDeserializer& d, std::string* value);
        static void Deserialize(MsgPackDeserializer& d, std::wstring* value);
        static void Deserialize(MsgPackDeserializer& d, Utils::ByteArray* value);
        static void Deserialize(MsgPackDeserializer& d, EnumValue* value);
        static void Deserialize(MsgPackDeserializer& d, SmartEnum* value);
        // Tag 15 and the count; the vector is resized to the count.
        static void DeserializeVector(MsgPackDeserializer& d, IArray& vector, const FieldType& element);
    };

    // "Another type expected: expected: E, actual: A" unless the tag read is the tag of T.
    void TypeCheckup(FieldType::Type expected, std::int64_t actual);

    template<class T>
    void TypeCheckup(std::int64_t actual)
    {
        TypeCheckup(FieldType::GetTypeEnumValue<T>(), actual);
    }
}
