/*
 * Builds, reads, grows and compares JSON values held as a tree. The kind is fixed by the
 * constructor or factory, and each typed getter asserts it before touching the storage for that
 * kind. Arrays and objects share one element vector, with objects keeping their names in a
 * parallel vector, so index i must mean the same member in both. Equality recurses through that
 * tree.
 */
#include "Utils/JsonValue.h"

#include <limits>

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    JsonValue::JsonValue(bool value) : m_kind(Kind::Boolean) { m_bool = value; }

    JsonValue::JsonValue(double value) : m_kind(Kind::Real) { m_real = value; }

    JsonValue::JsonValue(const std::wstring& value) : m_kind(Kind::String), m_string(value) {}

    JsonValue::JsonValue(std::wstring&& value) : m_kind(Kind::String), m_string(std::move(value)) {}

    // Without this overload a wide literal would become a boolean, because the built-in
    // pointer-to-bool conversion outranks the user-defined one to std::wstring. The pointer must
    // not be null.
    JsonValue::JsonValue(const wchar_t* value) : m_kind(Kind::String)
    {
        ESS_ASSERT(value != 0);
        m_string = value;
    }

    JsonValue JsonValue::MakeObject() { return JsonValue(Kind::Object); }

    JsonValue JsonValue::MakeArray() { return JsonValue(Kind::Array); }

    // The cast picks the signed form, which matters for equality: 5 read from text equals
    // JsonValue(5), but not JsonValue(5u). 9223372036854775807 is still signed,
    // 9223372036854775808 is the first value kept unsigned.
    JsonValue JsonValue::MakeReadInteger(unsigned long long value)
    {
        if (value > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        {
            return JsonValue(value);
        }
        return JsonValue(static_cast<long long>(value));
    }

    bool JsonValue::GetBool() const
    {
        ESS_ASSERT(m_kind == Kind::Boolean);
        return m_bool;
    }

    long long JsonValue::GetInt64() const
    {
        ESS_ASSERT(m_kind == Kind::Integer);
        // An unsigned 18446744073709551615 comes back as -1, so check IsUnsignedInteger() first
        // where the range matters.
        return m_isUnsigned ? static_cast<long long>(m_uint) : m_int;
    }

    unsigned long long JsonValue::GetUInt64() const
    {
        ESS_ASSERT(m_kind == Kind::Integer);
        return m_isUnsigned ? m_uint : static_cast<unsigned long long>(m_int);
    }

    double JsonValue::GetReal() const
    {
        ESS_ASSERT(m_kind == Kind::Real);
        return m_real;
    }

    const std::wstring& JsonValue::GetString() const
    {
        ESS_ASSERT(m_kind == Kind::String);
        return m_string;
    }

    // Scalars and null have no items and give 0; no kind is asserted here.
    std::size_t JsonValue::Size() const { return m_items.size(); }

    const JsonValue& JsonValue::At(std::size_t index) const
    {
        ESS_ASSERT(index < m_items.size());
        return m_items[index];
    }

    JsonValue& JsonValue::At(std::size_t index)
    {
        ESS_ASSERT(index < m_items.size());
        return m_items[index];
    }

    const std::wstring& JsonValue::NameAt(std::size_t index) const
    {
        ESS_ASSERT(index < m_names.size());
        return m_names[index];
    }

    // Name and value are appended together to keep both vectors aligned. The returned reference
    // lasts only until the next append to this object, which may move the items.
    JsonValue& JsonValue::Add(std::wstring name, JsonValue value)
    {
        ESS_ASSERT(m_kind == Kind::Object);
        m_names.push_back(std::move(name));
        m_items.push_back(std::move(value));
        return m_items.back();
    }

    JsonValue& JsonValue::Push(JsonValue value)
    {
        ESS_ASSERT(m_kind == Kind::Array);
        m_items.push_back(std::move(value));
        return m_items.back();
    }

    void JsonValue::Reserve(std::size_t n)
    {
        m_items.reserve(n);
        if (m_kind == Kind::Object) m_names.reserve(n);
    }

    namespace
    {
        // Searches b for each member of a, so the cost grows with the product of the sizes. With
        // unique names and equal sizes, a one-way search is enough: no member of b can be left
        // over.
        bool ObjectsEqual(const JsonValue& a, const JsonValue& b)
        {
            if (a.Size() != b.Size()) return false;
            for (std::size_t i = 0; i < a.Size(); ++i)
            {
                bool found = false;
                for (std::size_t j = 0; j < b.Size() && !found; ++j)
                {
                    // Names are compared first, so the deep comparison runs only for a matching
                    // name.
                    found = (a.NameAt(i) == b.NameAt(j)) && (a.At(i) == b.At(j));
                }
                if (!found) return false;
            }
            return true;
        }

        bool ArraysEqual(const JsonValue& a, const JsonValue& b)
        {
            if (a.Size() != b.Size()) return false;
            for (std::size_t i = 0; i < a.Size(); ++i)
            {
                if (a.At(i) != b.At(i)) return false;
            }
            return true;
        }
    }

    bool JsonValue::operator==(const JsonValue& other) const
    {
        if (this == &other) return true;
        if (m_kind != other.m_kind) return false;
        switch (m_kind)
        {
        case Kind::Null: return true;
        case Kind::Boolean: return m_bool == other.m_bool;
        case Kind::Integer:
            if (m_isUnsigned != other.m_isUnsigned) return false;
            return m_isUnsigned ? m_uint == other.m_uint : m_int == other.m_int;
        case Kind::Real: return m_real == other.m_real;
        case Kind::String: return m_string == other.m_string;
        case Kind::Array: return ArraysEqual(*this, other);
        case Kind::Object: return ObjectsEqual(*this, other);
        }
        return false;
    }
}
