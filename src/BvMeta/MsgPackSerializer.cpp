#include "BvMeta/MsgPackSerializer.h"

#include <algorithm>
#include <new>
#include <utility>

#include <msgpack.hpp>

#include "Utils/ByteArray.h"

namespace BvMeta
{
    namespace
    {
        // Characters above U+FFFF travel as UTF-16 surrogate pairs; values beyond U+10FFFF (no
        // character) keep their low 16 bits.
        bool NeedsPair(wchar_t wc)
        {
            const auto c = static_cast<std::uint32_t>(wc);
            return c > 0xFFFF && c <= 0x10FFFF;
        }
    }

    namespace
    {
        // The thread's spare encoding buffer: empty while a serializer of the thread holds it.
        // The thread's spare buffer is plain data (it stays readable while the thread's other
        // objects are destroyed); its keeper frees it at thread exit and closes it, so an encoding
        // that runs later on that thread neither takes the freed bytes nor gives a buffer back.
        struct SpareBuffer
        {
            char* m_bytes;
            std::size_t m_capacity;
            bool m_closed;
        };

        thread_local SpareBuffer t_spareBuffer = {nullptr, 0, false};

        struct SpareBufferKeeper
        {
            SpareBufferKeeper() = default;
            SpareBufferKeeper(const SpareBufferKeeper&) = delete;
            SpareBufferKeeper& operator=(const SpareBufferKeeper&) = delete;
            ~SpareBufferKeeper()
            {
                std::free(t_spareBuffer.m_bytes);
                t_spareBuffer = {nullptr, 0, true};
            }
        };

        thread_local SpareBufferKeeper t_spareBufferKeeper;
    }

    MsgPackSerializer::ByteArrayWrapper::ByteArrayWrapper()
    {
        TakeSpare();
    }

    void MsgPackSerializer::ByteArrayWrapper::TakeSpare()
    {
        SpareBuffer& spare = t_spareBuffer;
        m_bytes.reset(spare.m_bytes);
        m_capacity = spare.m_capacity;
        spare.m_bytes = nullptr;
        spare.m_capacity = 0;
    }

    MsgPackSerializer::ByteArrayWrapper::ByteArrayWrapper(char* bytes, std::size_t capacity)
    {
        if (bytes == nullptr)
        {
            TakeSpare();
            return;
        }
        m_bytes.reset(bytes);
        m_capacity = capacity;
        m_borrowed = true;
    }

    MsgPackSerializer::ByteArrayWrapper::~ByteArrayWrapper()
    {
        if (m_borrowed)
        {
            m_bytes.release();
            return;
        }
        SpareBuffer& spare = t_spareBuffer;
        // A nested encoding on the thread may have given one back meanwhile: the first one stays.
        if (spare.m_closed || spare.m_bytes != nullptr || m_capacity > c_keptCapacity)
            return;
        (void)t_spareBufferKeeper;  // the keeper exists once a buffer is kept
        spare.m_bytes = m_bytes.release();
        spare.m_capacity = m_capacity;
    }

    void MsgPackSerializer::ByteArrayWrapper::Grow(std::size_t more)
    {
        constexpr std::size_t c_first = 256;
        const std::size_t capacity = std::max({c_first, m_capacity * 2, m_size + more});
        if (m_borrowed)
        {
            char* own = static_cast<char*>(std::malloc(capacity));
            if (own == nullptr)
                throw std::bad_alloc();
            if (m_size != 0)
                std::memcpy(own, m_bytes.get(), m_size);
            m_bytes.release();
            m_bytes.reset(own);
            m_capacity = capacity;
            m_borrowed = false;
            return;
        }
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

    namespace
    {
        // The bytes after 'headroom' of a record 'out' alone holds and that has room, else null.
        char* RoomAfter(Utils::ByteArray& out, std::size_t headroom)
        {
            if (!out.IsReusableFor(headroom + 1))
                return nullptr;
            return reinterpret_cast<char*>(out.GetDataForWrite()) + headroom;
        }
    }

    MsgPackSerializer::MsgPackSerializer(Utils::ByteArray& out, std::size_t headroom)
        : m_target(out), m_wrapper(RoomAfter(out, headroom), out.Capacity() - headroom)
    {
    }

    void MsgPackSerializer::FlushAfter(std::size_t headroom)
    {
        if (m_wrapper.InCallersBytes())
        {
            m_target.Resize(headroom + m_wrapper.Size());
            return;
        }
        const std::size_t size = headroom + m_wrapper.Size();
        Utils::ByteArray res(size);
        res.Resize(size);
        if (m_wrapper.Size() != 0)
            std::memcpy(res.GetDataForWrite() + headroom, m_wrapper.Data(), m_wrapper.Size());
        m_target = std::move(res);
    }

    void MsgPackSerializer::PackUnsigned(std::uint64_t value)
    {
        msgpack::packer<ByteArrayWrapper>(m_wrapper).pack_uint64(value);
    }

    void MsgPackSerializer::PackSigned(std::int64_t value)
    {
        msgpack::packer<ByteArrayWrapper>(m_wrapper).pack_int64(value);
    }

    using WriteProtocol = SerializationProtocol<MsgPackSerializer>;

    void WriteProtocol::Serialize(MsgPackSerializer& s, const std::wstring* value)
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

    void WriteProtocol::Serialize(MsgPackSerializer& s, const Utils::ByteArray* value)
    {
        s.PackTag(FieldType::tByteArray);
        const std::size_t size = value->Size();
        s.PackUnsigned(size);
        if (size != 0)
            s.Put(value->GetData(), size);
    }

    void WriteProtocol::Serialize(MsgPackSerializer& s, const EnumValue* value)
    {
        s.PackTag(FieldType::tEnumValue);
        s.PackSigned(value->value);
    }

    void WriteProtocol::Serialize(MsgPackSerializer& s, const SmartEnum* value)
    {
        s.PackTag(FieldType::tSmartEnum);
        s.PackSigned(value->CastToInt());
    }

    void WriteProtocol::SerializeVector(MsgPackSerializer& s, const IArray& vector)
    {
        s.PackTag(FieldType::tVector);
        s.PackUnsigned(vector.Size());
    }
}
