#include "BvMeta/MsgPackDeserializer.h"

#include <algorithm>
#include <new>
#include <typeinfo>

#include <msgpack.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ByteArray.h"

namespace BvMeta
{
    struct MsgPackDeserializer::Value
    {
        msgpack::object m_obj;
    };

    namespace
    {
        [[noreturn]] void NotEnough(const std::string& what)
        {
            ESS_THROW(ESS::Exception, "Not enough byte to deserialize " + what);
        }

        [[noreturn]] void ParseError()
        {
            throw msgpack::parse_error("parse error");
        }

        // Headers the wire form never uses: str 8 (D9), bin (C4-C6), ext (C7-C9, D4-D8).
        bool IsRefusedHeader(unsigned char b)
        {
            return b == 0xD9 || (b >= 0xC4 && b <= 0xC9) || (b >= 0xD4 && b <= 0xD8);
        }

        // The kind of a map (80-8F, DE, DF) or array (90-9F, DC, DD) header; null for a value.
        const char* NestedKind(unsigned char b)
        {
            if ((b >= 0x80 && b <= 0x8F) || b == 0xDE || b == 0xDF)
                return "map";
            if ((b >= 0x90 && b <= 0x9F) || b == 0xDC || b == 0xDD)
                return "array";
            return nullptr;
        }

        // The conversion error of a map or an array where a value of 'expected' stands.
        class NestedValueError : public msgpack::type_error
        {
        public:
            NestedValueError(const char* expected, const char* kind)
                : m_text(std::string("Another type expected: expected: ") + expected + ", actual: " + kind)
            {
            }
            const char* what() const noexcept override { return m_text.c_str(); }

        private:
            std::string m_text;
        };

        // Takes one scalar value as a msgpack object that refers into the input. An array or a
        // map is no value of any field: it is refused at its header, so nothing nests.
        class ValueVisitor : public msgpack::null_visitor
        {
        public:
            void SetTarget(msgpack::object& obj) { m_target = &obj; }

            bool visit_nil()
            {
                m_target->type = msgpack::type::NIL;
                return true;
            }
            bool visit_boolean(bool v)
            {
                m_target->type = msgpack::type::BOOLEAN;
                m_target->via.boolean = v;
                return true;
            }
            bool visit_positive_integer(std::uint64_t v)
            {
                m_target->type = msgpack::type::POSITIVE_INTEGER;
                m_target->via.u64 = v;
                return true;
            }
            // The int 8 to 64 forms arrive here whatever their sign.
            bool visit_negative_integer(std::int64_t v)
            {
                if (v >= 0)
                    return visit_positive_integer(static_cast<std::uint64_t>(v));
                m_target->type = msgpack::type::NEGATIVE_INTEGER;
                m_target->via.i64 = v;
                return true;
            }
            bool visit_float32(float v)
            {
                m_target->type = msgpack::type::FLOAT32;
                m_target->via.f64 = v;
                return true;
            }
            bool visit_float64(double v)
            {
                m_target->type = msgpack::type::FLOAT64;
                m_target->via.f64 = v;
                return true;
            }
            bool visit_str(const char* v, std::uint32_t size)
            {
                m_target->type = msgpack::type::STR;
                m_target->via.str.ptr = size != 0 ? v : "";
                m_target->via.str.size = size;
                return true;
            }
            bool visit_bin(const char*, std::uint32_t) { ParseError(); }
            bool visit_ext(const char*, std::uint32_t) { ParseError(); }
            bool start_array(std::uint32_t) { throw msgpack::type_error(); }
            bool start_map(std::uint32_t) { throw msgpack::type_error(); }
            void init() {}
            void parse_error(std::size_t, std::size_t) { ParseError(); }
            void insufficient_bytes(std::size_t, std::size_t) {}

        private:
            msgpack::object* m_target = nullptr;
        };

        // The raw type name of a simple tag's member type.
        const char* SimpleTypeName(FieldType::Type tag)
        {
            static const char* const c_names[] = {
                typeid(bool).name(), typeid(unsigned char).name(), typeid(short).name(), typeid(int).name(),
                typeid(long long).name(), typeid(unsigned short).name(), typeid(unsigned int).name(),
                typeid(unsigned long long).name(), typeid(float).name(), typeid(double).name(),
                typeid(std::string).name(), typeid(std::wstring).name(), typeid(Utils::ByteArray).name(),
                typeid(EnumValue).name(),
            };
            ESS_ASSERT(FieldType::IsSimple(tag));
            return c_names[tag];
        }

        std::string TypeName(const FieldType& type)
        {
            if (FieldType::IsSimple(type.m_type))
                return SimpleTypeName(type.m_type);
            if (type.m_type == FieldType::tComplexType)
                return type.m_complexType->RawTypeName();
            if (type.m_type == FieldType::tSmartEnum && type.m_enumInfo)
                return type.m_enumInfo->m_rawTypeName;
            return typeid(IArray).name();
        }

        std::size_t MinEncodedSize(const Info& info);

        // The fewest bytes a value of the type takes on the wire: a tag and one byte for every
        // field of its own, the fields of a nested object for the object.
        std::size_t MinEncodedSize(const FieldType& type)
        {
            return type.m_type == FieldType::tComplexType ? MinEncodedSize(*type.m_complexType) : 2;
        }

        std::size_t MinEncodedSize(const Info& info)
        {
            std::size_t size = info.BaseInfo() ? MinEncodedSize(*info.BaseInfo()) : 0;
            for (const Field& field : info.Fields())
                size += MinEncodedSize(field.m_type);
            return size;
        }

        template<class TTag>
        std::int64_t ReadTag(MsgPackDeserializer& d)
        {
            TTag tag;
            d >> tag;
            return tag;
        }

        // Tags 1 to 10 are read as int, the others as unsigned char.
        template<class T>
        void ReadNumberOrString(MsgPackDeserializer& d, T* value)
        {
            TypeCheckup<T>(ReadTag<int>(d));
            d >> *value;
        }

        // The memory the heap takes for a block of 'bytes': glibc's chunk (an 8-byte header, steps
        // of 16 bytes, 32 at least). Small blocks by the million cost their chunks, not their bytes.
        std::uint64_t HeapBlock(std::uint64_t bytes)
        {
            return bytes == 0 ? 0 : std::max<std::uint64_t>(32, (bytes + 8 + 15) / 16 * 16);
        }

        // The characters a string holds without memory of its own.
        template<class TChar>
        const std::size_t c_inlineChars = std::basic_string<TChar>().capacity();

        // The memory a new string of 'count' characters takes beyond the string object itself: a
        // string that outgrows its inline room takes at least twice that room, and the terminator.
        template<class TChar>
        std::uint64_t HeapBytes(std::uint64_t count)
        {
            if (count <= c_inlineChars<TChar>)
                return 0;
            const std::uint64_t capacity = std::max<std::uint64_t>(count, 2 * c_inlineChars<TChar>);
            return HeapBlock((capacity + 1) * sizeof(TChar));
        }

        bool IsHighSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
        bool IsLowSurrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
    }

    // One parser context serves every value: after a complete value it is ready for the next.
    class MsgPackDeserializer::Parser
    {
    public:
        Parser() : m_helper(m_visitor) {}

        // false: the input ends before the value does.
        bool Next(const char* data, std::size_t size, std::size_t& offset, msgpack::object& value)
        {
            if (offset >= size)
                return false;
            m_visitor.SetTarget(value);
            return m_helper.execute(data, size, offset) == msgpack::PARSE_SUCCESS;
        }

        // Ready for a new input (a value left incomplete is forgotten).
        void Reset() { m_helper.init(); }

    private:
        ValueVisitor m_visitor;
        msgpack::detail::parse_helper<ValueVisitor> m_helper;
    };

    MsgPackDeserializer::MsgPackDeserializer(const Utils::ByteArray& in)
        : MsgPackDeserializer(in.IsNull() ? nullptr : in.GetData(), in.Size())
    {
    }

    namespace
    {
        // The thread's spare parser: null while a deserializer of the thread holds it. Plain data
        // (it stays readable while the thread's other objects are destroyed); its keeper deletes
        // it at thread exit and closes the slot, so a decoding that runs later on that thread
        // makes a parser of its own and gives nothing back.
        struct SpareParser
        {
            MsgPackDeserializer::Parser* m_parser;
            bool m_closed;
        };

        thread_local SpareParser t_spareParser = {nullptr, false};

        struct SpareParserKeeper
        {
            SpareParserKeeper() = default;
            SpareParserKeeper(const SpareParserKeeper&) = delete;
            SpareParserKeeper& operator=(const SpareParserKeeper&) = delete;
            ~SpareParserKeeper();
        };

        thread_local SpareParserKeeper t_spareParserKeeper;
    }

    MsgPackDeserializer::MsgPackDeserializer(const void* data, std::size_t size)
        : m_data(static_cast<const char*>(data)), m_size(size),
          m_memoryLeft(c_memoryFactor * static_cast<std::uint64_t>(size) + c_memorySlack),
          m_parser(t_spareParser.m_parser)
    {
        if (m_parser != nullptr)
        {
            t_spareParser.m_parser = nullptr;
            return;
        }
        m_parser = new Parser();
    }

    MsgPackDeserializer::~MsgPackDeserializer()
    {
        SpareParser& spare = t_spareParser;
        // A nested decoding on the thread may have given one back meanwhile: the first one stays.
        if (spare.m_closed || spare.m_parser != nullptr)
        {
            delete m_parser;
            return;
        }
        (void)t_spareParserKeeper;  // the keeper exists once a parser is kept
        m_parser->Reset();
        spare.m_parser = m_parser;
    }

    SpareParserKeeper::~SpareParserKeeper()
    {
        delete t_spareParser.m_parser;
        t_spareParser = {nullptr, true};
    }

    bool MsgPackDeserializer::Unpack(Value& value, const char* expected)
    {
        if (m_offset < m_size)
        {
            const auto first = static_cast<unsigned char>(m_data[m_offset]);
            if (first <= 0x7F)
            {
                // A positive fixint (every field's tag) is its own value: what the parser would give.
                value.m_obj.type = msgpack::type::POSITIVE_INTEGER;
                value.m_obj.via.u64 = first;
                ++m_offset;
                return true;
            }
            if (IsRefusedHeader(first))
                ParseError();
            if (const char* kind = NestedKind(first))
                throw NestedValueError(expected, kind);
        }
        std::size_t offset = m_offset;
        if (!GetParser().Next(m_data, m_size, offset, value.m_obj))
            return false;
        m_offset = offset;
        return true;
    }

    template<class T>
    MsgPackDeserializer& MsgPackDeserializer::Read(T& value)
    {
        Value v;
        if (!Unpack(v, typeid(T).name()))
            NotEnough(typeid(T).name());
        if constexpr (std::is_same_v<T, std::string>)
        {
            if (v.m_obj.type == msgpack::type::STR && !Charge(HeapBytes<char>(v.m_obj.via.str.size)))
                NotEnough(typeid(T).name());
        }
        if constexpr (std::is_floating_point_v<T>)
        {
            // msgpack-cxx would take an integer too.
            if (v.m_obj.type != msgpack::type::FLOAT32 && v.m_obj.type != msgpack::type::FLOAT64)
                throw msgpack::type_error();
        }
        v.m_obj.convert(value);
        return *this;
    }

    MsgPackDeserializer& MsgPackDeserializer::operator>>(unsigned char& value) { return Read(value); }
    MsgPackDeserializer& MsgPackDeserializer::operator>>(short& value) { return Read(value); }
    MsgPackDeserializer& MsgPackDeserializer::operator>>(int& value) { return Read(value); }
    MsgPackDeserializer& MsgPackDeserializer::operator>>(long long& value) { return Read(value); }
    MsgPackDeserializer& MsgPackDeserializer::operator>>(unsigned short& value) { return Read(value); }
    MsgPackDeserializer& MsgPackDeserializer::operator>>(unsigned int& value) { return Read(value); }
    MsgPackDeserializer& MsgPackDeserializer::operator>>(unsigned long long& value) { return Read(value); }
    MsgPackDeserializer& MsgPackDeserializer::operator>>(float& value) { return Read(value); }
    MsgPackDeserializer& MsgPackDeserializer::operator>>(double& value) { return Read(value); }
    MsgPackDeserializer& MsgPackDeserializer::operator>>(std::string& value) { return Read(value); }

    const unsigned char* MsgPackDeserializer::Get(std::size_t length)
    {
        Value v;
        if (!Unpack(v, "raw bytes array"))
            NotEnough("raw bytes array");
        if (v.m_obj.type != msgpack::type::STR)
            throw msgpack::type_error();
        if (v.m_obj.via.str.size != length)
            ESS_THROW(ESS::Exception, "Wrong size");
        return reinterpret_cast<const unsigned char*>(v.m_obj.via.str.ptr);
    }

    void TypeCheckup(FieldType::Type expected, std::int64_t actual)
    {
        if (actual == expected)
            return;
        ESS_THROW(ESS::Exception, "Another type expected: expected: " + std::to_string(expected) +
                                      ", actual: " + std::to_string(actual));
    }

    using ReadProtocol = SerializationProtocol<MsgPackDeserializer>;

    void ReadProtocol::Deserialize(MsgPackDeserializer& d, bool* value)
    {
        TypeCheckup<bool>(ReadTag<unsigned char>(d));
        unsigned char v;
        d >> v;
        *value = v != 0;
    }

    void ReadProtocol::Deserialize(MsgPackDeserializer& d, unsigned char* value) { ReadNumberOrString(d, value); }
    void ReadProtocol::Deserialize(MsgPackDeserializer& d, short* value) { ReadNumberOrString(d, value); }
    void ReadProtocol::Deserialize(MsgPackDeserializer& d, int* value) { ReadNumberOrString(d, value); }
    void ReadProtocol::Deserialize(MsgPackDeserializer& d, long long* value) { ReadNumberOrString(d, value); }
    void ReadProtocol::Deserialize(MsgPackDeserializer& d, unsigned short* value) { ReadNumberOrString(d, value); }
    void ReadProtocol::Deserialize(MsgPackDeserializer& d, unsigned int* value) { ReadNumberOrString(d, value); }
    void ReadProtocol::Deserialize(MsgPackDeserializer& d, unsigned long long* value) { ReadNumberOrString(d, value); }
    void ReadProtocol::Deserialize(MsgPackDeserializer& d, float* value) { ReadNumberOrString(d, value); }
    void ReadProtocol::Deserialize(MsgPackDeserializer& d, double* value) { ReadNumberOrString(d, value); }
    void ReadProtocol::Deserialize(MsgPackDeserializer& d, std::string* value) { ReadNumberOrString(d, value); }

    // A count of UTF-16 units; a high surrogate followed by a low one is joined into one character.
    void ReadProtocol::Deserialize(MsgPackDeserializer& d, std::wstring* value)
    {
        TypeCheckup<std::wstring>(ReadTag<unsigned char>(d));
        unsigned int count;
        d >> count;
        if (!d.CanHold(count, 1) || !d.Charge(HeapBytes<wchar_t>(count)))
            NotEnough(typeid(unsigned short).name());
        std::wstring text;
        text.reserve(count);
        for (unsigned int i = 0; i < count; ++i)
        {
            unsigned short unit;
            d >> unit;
            if (IsLowSurrogate(unit) && !text.empty() && IsHighSurrogate(static_cast<std::uint32_t>(text.back())))
            {
                const std::uint32_t high = static_cast<std::uint32_t>(text.back());
                text.back() = static_cast<wchar_t>(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            text.push_back(static_cast<wchar_t>(unit));
        }
        value->swap(text);
    }

    // The raw is checked in place before anything is allocated for it, and charged its record's
    // whole block.
    void ReadProtocol::Deserialize(MsgPackDeserializer& d, Utils::ByteArray* value)
    {
        TypeCheckup<Utils::ByteArray>(ReadTag<unsigned char>(d));
        unsigned int count;
        d >> count;
        if (count == 0)
        {
            *value = Utils::ByteArray();
            return;
        }
        const unsigned char* bytes = d.Get(count);
        if (!d.Charge(HeapBlock(Utils::ByteArray::RecordBlockSize(count))))
            NotEnough("raw bytes array");
        *value = Utils::ByteArray(bytes, count, 0);
    }

    void ReadProtocol::Deserialize(MsgPackDeserializer& d, EnumValue* value)
    {
        TypeCheckup<EnumValue>(ReadTag<unsigned char>(d));
        int v;
        d >> v;
        value->value = v;
    }

    void ReadProtocol::Deserialize(MsgPackDeserializer& d, SmartEnum* value)
    {
        TypeCheckup<SmartEnum>(ReadTag<unsigned char>(d));
        int v;
        d >> v;
        value->FromInt(v, true);
    }

    void ReadProtocol::DeserializeVector(MsgPackDeserializer& d, IArray& vector, const FieldType& element)
    {
        TypeCheckup<IArray>(ReadTag<unsigned char>(d));
        unsigned int count;
        d >> count;
        // Elements of a class without fields take no bytes: only the memory bounds their count.
        const std::size_t minBytes = MinEncodedSize(element);
        if ((minBytes != 0 && !d.CanHold(count, minBytes)) ||
            !d.Charge(HeapBlock(static_cast<std::uint64_t>(count) * vector.ElementSize())))
            NotEnough(TypeName(element));
        vector.Resize(count);
    }
}
