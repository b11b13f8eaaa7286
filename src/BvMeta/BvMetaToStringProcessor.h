#pragma once
// The text form of meta objects (ObjectBase::ToString): a header line with the class's readable
// name, one line per simple field, an indented block per nested object and per vector, three
// blanks a level, every line ending in a line feed. For logs only; nothing parses it back.
// Narrow text is shown byte for byte, bytes 0x80 to 0xFF as their Latin-1 characters; nothing is
// escaped. One processor renders one object on the calling thread.

#include <cstddef>
#include <sstream>
#include <string>

#include "BvMeta/MetaDispatcher.h"

namespace BvMeta
{
    // The text of one simple value (bool is written by the hooks).
    template<class T>
    struct ValueConvertor;

    namespace detail
    {
        std::wstring WidenBytes(const std::string& text);  // each byte as its Latin-1 character
        std::wstring FloatText(double value);              // %g with six significant digits
        std::wstring ByteArrayText(const Utils::ByteArray& ba);
    }

    template<class T>
    struct ValueConvertor
    {
        static std::wstring Convert(const T& value)
        {
            if constexpr (std::is_floating_point_v<T>)
                return detail::FloatText(value);
            else
                return std::to_wstring(value);
        }
    };

    template<>
    struct ValueConvertor<bool>
    {
        static std::wstring Convert(bool value) { return value ? L"true" : L"false"; }
    };

    template<>
    struct ValueConvertor<std::string>
    {
        static std::wstring Convert(const std::string& value) { return L'"' + detail::WidenBytes(value) + L'"'; }
    };

    template<>
    struct ValueConvertor<std::wstring>
    {
        static std::wstring Convert(const std::wstring& value) { return L'"' + value + L'"'; }
    };

    template<>
    struct ValueConvertor<Utils::ByteArray>
    {
        static std::wstring Convert(const Utils::ByteArray& value) { return detail::ByteArrayText(value); }
    };

    template<>
    struct ValueConvertor<EnumValue>
    {
        static std::wstring Convert(const EnumValue& value) { return std::to_wstring(value.value); }
    };

    template<>
    struct ValueConvertor<SmartEnum>
    {
        static std::wstring Convert(const SmartEnum& value) { return detail::WidenBytes(value.ToString()); }
    };

    class BvMetaToStringProcessor : public MetaProcessorBase
    {
    public:
        void RootBegin(ObjectBase* pObj, const InfoPtr& info);
        void Begin();
        void End(const std::wstring& suffix);
        bool FieldComplex(const DispatchedField& f, ObjectBase* nested);
        void VectorBegin(const DispatchedVector& v);
        void VectorItemComplexEnd(const DispatchedVector& v, std::size_t index);
        void VectorEnd(const DispatchedVector& v);

        template<class T>
        void FieldSimple(const DispatchedField& f, T* value)
        {
            Line(detail::WidenBytes(f.m_field.m_name) + L": " + ValueConvertor<T>::Convert(*value));
        }

        template<class T>
        void VectorItemSimple(const DispatchedVector& v, std::size_t index, T* value)
        {
            Line(ValueConvertor<T>::Convert(*value) + (IsLast(v, index) ? L"" : L","));
        }

        std::wstring Result() const { return m_output.str(); }

    private:
        std::wstring Offset() const;
        void Line(const std::wstring& text);  // at the current indentation
        static bool IsLast(const DispatchedVector& v, std::size_t index);

        std::wostringstream m_output;
        std::size_t m_level = 0;
        const std::wstring m_indent = L"   ";
    };
}
