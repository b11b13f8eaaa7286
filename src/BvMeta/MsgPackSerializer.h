#pragma once
// The msgpack writer of meta objects. Every simple value is its type tag (a positive fixint) and
// then the value: integers in the shortest msgpack form (non-negative values of signed types in
// the unsigned forms), bool as the integer 0 or 1, float always CA and double always CB with the
// big-endian bits, std::string as a raw (A0|n up to 31 bytes, DA up to 65535, else DB; never the
// D9 or bin forms) and its bytes, std::wstring as the count of UTF-16 units and each unit as an
// unsigned integer (characters above U+FFFF as surrogate pairs), a byte array as its size and,
// when not 0, a raw of its bytes, EnumValue and smart enums as their integer, a vector as tag 15,
// the count and the elements. Nested objects are written inline.
//
// The bytes collect in a buffer that grows geometrically and are appended to the target once, by
// Flush(). The buffer is the thread's spare one when it is free (kept between encodings up to
// c_keptCapacity bytes), so small encodings allocate nothing of their own. Made with a headroom,
// the serializer writes straight into a target that is the sole owner of its record, after the
// headroom, as long as the record has room (the rest goes on in a buffer of its own). One
// serializer serves one encoding on one thread; msgpack-cxx stays in the .cpp.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "BvMeta/BvMetaSerializationProcessor.h"

namespace BvMeta
{
    class MsgPackSerializer
    {
    public:
        // The stream msgpack-cxx's packer writes into: a buffer that doubles when it is full.
        class ByteArrayWrapper
        {
        public:
            // A larger buffer is released after the encoding instead of being kept as the spare.
            static constexpr std::size_t c_keptCapacity = 2 * 1024 * 1024;

            ByteArrayWrapper();  // takes the thread's spare buffer if it is free
            // Writes into the 'capacity' bytes at 'bytes', which stay the caller's, until they are
            // full; then goes on in a buffer of its own. Null 'bytes': as the default constructor.
            ByteArrayWrapper(char* bytes, std::size_t capacity);
            ~ByteArrayWrapper();  // gives its own buffer back as the spare
            ByteArrayWrapper(const ByteArrayWrapper&) = delete;
            ByteArrayWrapper& operator=(const ByteArrayWrapper&) = delete;

            void write(const char* data, std::size_t size)
            {
                if (size > m_capacity - m_size)
                    Grow(size);
                char* p = m_bytes.get() + m_size;
                m_size += size;
                if (size > c_smallWrite)
                {
                    std::memcpy(p, data, size);
                    return;
                }
                // Headers and small values: cheaper than a call.
                for (std::size_t i = 0; i < size; ++i)
                    p[i] = data[i];
            }

            void PutByte(char byte)
            {
                if (m_size == m_capacity)
                    Grow(1);
                m_bytes.get()[m_size++] = byte;
            }

            // A header byte, then the low 'size' bytes of 'value', most significant first.
            void PutBigEndian(char header, std::uint64_t value, int size)
            {
                PutByte(header);
                for (int i = size - 1; i >= 0; --i)
                    PutByte(static_cast<char>(value >> (8 * i)));
            }

            const char* Data() const { return m_bytes.get(); }
            std::size_t Size() const { return m_size; }
            bool InCallersBytes() const { return m_borrowed; }

        private:
            struct Free
            {
                void operator()(char* p) const { std::free(p); }
            };
            static constexpr std::size_t c_smallWrite = 16;
            void TakeSpare();
            void Grow(std::size_t more);

            std::unique_ptr<char, Free> m_bytes;
            std::size_t m_size = 0;
            std::size_t m_capacity = 0;
            bool m_borrowed = false;  // m_bytes are the caller's
        };

        explicit MsgPackSerializer(Utils::ByteArray& out) : m_target(out) {}
        // For FlushAfter(headroom): writes straight into 'out' after 'headroom' bytes when 'out'
        // is the sole owner of a record larger than 'headroom'.
        MsgPackSerializer(Utils::ByteArray& out, std::size_t headroom);
        MsgPackSerializer(const MsgPackSerializer&) = delete;
        MsgPackSerializer& operator=(const MsgPackSerializer&) = delete;

        // Appends what was written to the target array (after its bytes).
        void Flush();
        // Makes the target 'headroom' unwritten bytes followed by what was written: its own record
        // when everything was written into it, else a new array of exactly that size.
        void FlushAfter(std::size_t headroom);

        // A tag is a positive fixint: one byte.
        void PackTag(FieldType::Type tag) { m_wrapper.PutByte(static_cast<char>(tag)); }
        void PackUnsigned(std::uint64_t value);  // msgpack-cxx's packer
        void PackSigned(std::int64_t value);     // msgpack-cxx's packer

        // msgpack-cxx writes a whole float as an integer; the wire form always keeps CA / CB.
        void PackFloat(float value)
        {
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof(bits));
            m_wrapper.PutBigEndian(static_cast<char>(0xCA), bits, 4);
        }

        void PackDouble(double value)
        {
            std::uint64_t bits;
            std::memcpy(&bits, &value, sizeof(bits));
            m_wrapper.PutBigEndian(static_cast<char>(0xCB), bits, 8);
        }

        // A raw header for n, then the n bytes.
        MsgPackSerializer& Put(const unsigned char* data, unsigned long n)
        {
            PackRawHeader(n);
            if (n != 0)
                m_wrapper.write(reinterpret_cast<const char*>(data), n);
            return *this;
        }

    private:
        // The raw headers of the wire form (msgpack-cxx would write D9 for 32 to 255 bytes).
        void PackRawHeader(std::size_t n)
        {
            if (n <= 31)
                m_wrapper.PutByte(static_cast<char>(0xA0 | n));
            else if (n <= 0xFFFF)
                m_wrapper.PutBigEndian(static_cast<char>(0xDA), n, 2);
            else
                m_wrapper.PutBigEndian(static_cast<char>(0xDB), n, 4);
        }

        Utils::ByteArray& m_target;
        ByteArrayWrapper m_wrapper;
    };

    template<>
    struct SerializationProtocol<MsgPackSerializer>
    {
        template<class T>
        static void Serialize(MsgPackSerializer& s, const T* value)
        {
            s.PackTag(FieldType::GetTypeEnumValue<T>());
            if constexpr (std::is_same_v<T, float>)
                s.PackFloat(*value);
            else if constexpr (std::is_same_v<T, double>)
                s.PackDouble(*value);
            else if constexpr (std::is_signed_v<T>)
                s.PackSigned(*value);
            else
                s.PackUnsigned(*value);  // bool, the unsigned types
        }

        static void Serialize(MsgPackSerializer& s, const std::string* value)
        {
            s.PackTag(FieldType::tString);
            s.Put(reinterpret_cast<const unsigned char*>(value->data()), value->size());
        }

        static void Serialize(MsgPackSerializer& s, const std::wstring* value);
        static void Serialize(MsgPackSerializer& s, const Utils::ByteArray* value);
        static void Serialize(MsgPackSerializer& s, const EnumValue* value);
        static void Serialize(MsgPackSerializer& s, const SmartEnum* value);
        static void SerializeVector(MsgPackSerializer& s, const IArray& vector);
    };
}
