#include "BvMeta/MsgPackSerializer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <msgpack.hpp>

#include "Utils/ByteArray.h"

namespace BvMeta
{
    namespace
    {
        constexpr char c_float32 = static_cast<char>(0xCA);
        constexpr char c_float64 = static_cast<char>(0xCB);
        constexpr char c_raw16 = static_cast<char>(0xDA);
        constexpr char c_raw32 = static_cast<char>(0xDB);

        // 'size' bytes of 'value', most significant first.
        void WriteBigEndian(MsgPackSerializer::ByteArrayWrapper& out, char header, std::uint64_t value, int size)
        {
            char buf[9];
            buf[0] = header;
            for (int i = 0; i < size; ++i)
                buf[1 + i] = static_cast<char>(value >> (8 * (size - 1 - i)));
            out.write(buf, static_cast<std::size_t>(size) + 1);
        }

        // Characters above U+FFFF travel as UTF-16 surrogate pairs; values beyond U+10FFFF (no
        // character) keep their low 16 bits.
        bool NeedsPair(wchar_t wc)
        {
            const auto c = static_cast<std::uint32_t>(wc);
            return c > 0xFFFF && c <= 0x10FFFF;
        }
    }

    void MsgPackSerializer::ByteArrayWrapper::Grow(std::size_t more)
    {
        constexpr std::size_t c_first = 256;
        const std::size_t capacity = std::max({c_first, m_capacity * 2, m_size + more});
        // realloc: large buffers grow by remapping rather than copying.
        char* bigger = static_cast<char*>(std::realloc(m_bytes.get(), capacity));
        if (bigger == nullptr)
            throw std::bad_alloc();
        m_bytes.release();
        m_bytes.reset(bigger);
        m_capacity = capacity;
    }

    void MsgPackSerializer::Flush()
    {
        if (m_wrapper.Size() != 0)
            m_target.Append(m_wrapper.Data(), m_wrapper.Size(), true);
    }

    void MsgPackSerializer::PackUnsigned(std::uint64_t value)
    {
        msgpack::packer<ByteArrayWrapper>(m_wrapper).pack_uint64(value);
    }

    void MsgPackSerializer::PackSigned(std::int64_t value)
    {
        msgpack::packer<ByteArrayWrapper>(m_wrapper).pack_int64(value);
    }

    // msgpack-cxx writes a whole float as an integer; the wire form always keeps CA / CB.
    void MsgPackSerializer::PackFloat(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        WriteBigEndian(m_wrapper, c_float32, bits, 4);
    }

    void MsgPackSerializer::PackDouble(double value)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        WriteBigEndian(m_wrapper, c_float64, bits, 8);
    }

    // The raw headers of the wire form: msgpack-cxx would write D9 for 32 to 255 bytes.
    void MsgPackSerializer::PackRawHeader(std::size_t n)
    {
        if (n <= 31)
        {
            const char fix = static_cast<char>(0xA0 | n);
            m_wrapper.write(&fix, 1);
        }
        else if (n <= 0xFFFF)
        {
            WriteBigEndian(m_wrapper, c_raw16, n, 2);
        }
        else
        {
            WriteBigEndian(m_wrapper, c_raw32, n, 4);
        }
    }

    MsgPackSerializer& MsgPackSerializer::Put(const unsigned char* data, unsigned long n)
    {
        PackRawHeader(n);
        if (n != 0)
            m_wrapper.write(reinterpret_cast<const char*>(data), n);
        return *this;
    }

    using Protocol = SerializationProtocol<MsgPackSerializer>;

    void Protocol::Serialize(MsgPackSerializer& s, const std::string* value)
    {
        s.PackTag(FieldType::tString);
        s.Put(reinterpret_cast<const unsigned char*>(value->data()), value->size());
    }

    void Protocol::Serialize(MsgPackSerializer& s, const std::wstring* value)
    {
        s.PackTag(FieldType::tWString);
        std::size_t units = value->size();
        for (const wchar_t c : *value)
            units += NeedsPair(c);
        s.PackUnsigned(units);
        for (const wchar_t wc : *value)
        {
            const auto c = static_cast<std::uint32_t>(wc);
            if (!NeedsPair(wc))
            {
                s.PackUnsigned(c & 0xFFFF);
                continue;
            }
            s.PackUnsigned(0xD800 + ((c - 0x10000) >> 10));
            s.PackUnsigned(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }

    void Protocol::Serialize(MsgPackSerializer& s, const Utils::ByteArray* value)
    {
        s.PackTag(FieldType::tByteArray);
        const std::size_t size = value->Size();
        s.PackUnsigned(size);
        if (size != 0)
            s.Put(value->GetData(), size);
    }

    void Protocol::Serialize(MsgPackSerializer& s, const EnumValue* value)
    {
        s.PackTag(FieldType::tEnumValue);
        s.PackSigned(value->value);
    }

    void Protocol::Serialize(MsgPackSerializer& s, const SmartEnum* value)
    {
        s.PackTag(FieldType::tSmartEnum);
        s.PackSigned(value->CastToInt());
    }

    void Protocol::SerializeVector(MsgPackSerializer& s, const IArray& vector)
    {
        s.PackTag(FieldType::tVector);
        s.PackUnsigned(vector.Size());
    }
}
