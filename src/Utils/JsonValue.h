#pragma once
// One JSON value held in memory: the document model shared by the JSON reader (Utils::JsonNode)
// and the JSON writer (Utils::JsonObject).
//
// Contract:
//  - A value is null, a boolean, an integer (held signed, or unsigned when built from an
//    unsigned type or read as a number above the signed 64-bit range), a real, a wide string,
//    an array or an object.
//  - Object members stay in the order in which they were added; a name added twice is kept
//    twice (the reader itself keeps one member per name, see JsonReader).
//  - A value owns its elements and members (deep copies on copy). No internal locking: a value
//    is used by one thread at a time, or read-only by several.
//  - Asking a value for a kind it does not hold is a broken contract (fatal assertion); the
//    callers that accept any input check the kind first.

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace Utils
{
    class JsonValue
    {
    public:
        enum class Kind { Null, Object, Array, String, Boolean, Integer, Real };

        JsonValue() = default;  // null
        JsonValue(bool value);
        JsonValue(double value);
        JsonValue(const std::wstring& value);
        JsonValue(std::wstring&& value);
        JsonValue(const wchar_t* value);
        JsonValue(const char*) = delete;  // narrow text has no encoding here: convert it first
        JsonValue(char) = delete;         // a character is no number: make a string of it
        JsonValue(wchar_t) = delete;

        // Any integer type other than bool and the character types: signed types are held
        // signed, unsigned ones unsigned.
        template<class T, class = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                                   !std::is_same_v<T, char> && !std::is_same_v<T, wchar_t> &&
                                                   !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>>>
        JsonValue(T value) : m_kind(Kind::Integer)
        {
            if constexpr (std::is_signed_v<T>) { m_int = value; }
            else { m_uint = value; m_isUnsigned = true; }
        }

        static JsonValue MakeObject();
        static JsonValue MakeArray();
        // An integer read from text: signed unless it is above the signed 64-bit range.
        static JsonValue MakeReadInteger(unsigned long long value);

        Kind GetKind() const { return m_kind; }
        bool IsNull() const { return m_kind == Kind::Null; }
        bool IsObject() const { return m_kind == Kind::Object; }
        bool IsArray() const { return m_kind == Kind::Array; }
        bool IsString() const { return m_kind == Kind::String; }
        bool IsBoolean() const { return m_kind == Kind::Boolean; }
        bool IsInteger() const { return m_kind == Kind::Integer; }
        bool IsReal() const { return m_kind == Kind::Real; }
        bool IsUnsignedInteger() const { return m_kind == Kind::Integer && m_isUnsigned; }

        bool GetBool() const;
        long long GetInt64() const;            // integer; unsigned form reinterpreted
        unsigned long long GetUInt64() const;  // integer; signed form reinterpreted
        double GetReal() const;                // real
        const std::wstring& GetString() const;

        // Arrays and objects: the number of elements or members, and the element or the
        // member's value at an index (asserts the index).
        std::size_t Size() const;
        const JsonValue& At(std::size_t index) const;
        JsonValue& At(std::size_t index);
        // Objects: the member's name at an index.
        const std::wstring& NameAt(std::size_t index) const;

        // Appends a member to an object (no check for a repeated name).
        JsonValue& Add(std::wstring name, JsonValue value);
        // Appends an element to an array.
        JsonValue& Push(JsonValue value);
        // Reserves room for n elements or members.
        void Reserve(std::size_t n);

        // Equal kinds and values; integers in the signed and the unsigned form differ; objects
        // compare member by member independent of their order, arrays element by element.
        bool operator==(const JsonValue& other) const;
        bool operator!=(const JsonValue& other) const { return !(*this == other); }

    private:
        explicit JsonValue(Kind kind) : m_kind(kind) {}

        Kind m_kind = Kind::Null;
        bool m_isUnsigned = false;
        union
        {
            bool m_bool;
            long long m_int = 0;
            unsigned long long m_uint;
            double m_real;
        };
        std::wstring m_string;
        std::vector<JsonValue> m_items;      // array elements, or object member values
        std::vector<std::wstring> m_names;   // object member names, beside m_items
    };
}
