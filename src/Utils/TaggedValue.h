#pragma once
// Utils::TaggedValue<T, TTag>: a value of type T that carries a tag type, so that two values with
// the same representation but another meaning (an id and a name, both texts) are distinct types
// and cannot be mixed up. Copies, assigns and compares like T, but only with values of the same
// tag; it is made from a T only explicitly, while a T may be assigned to an existing one. The tag
// is any type, usually an empty struct declared for the purpose. A plain value type: no lock.

#include <utility>

namespace Utils
{
    template<class T, class TTag>
    class TaggedValue
    {
    public:
        using ValueType = T;
        using Tag = TTag;

        TaggedValue() = default;
        explicit TaggedValue(const T& value) : m_value(value) {}
        explicit TaggedValue(T&& value) : m_value(std::move(value)) {}

        TaggedValue& operator=(const T& value)
        {
            m_value = value;
            return *this;
        }

        const T& Value() const { return m_value; }
        T& Value() { return m_value; }

        friend bool operator==(const TaggedValue& a, const TaggedValue& b) { return a.m_value == b.m_value; }
        friend bool operator!=(const TaggedValue& a, const TaggedValue& b) { return !(a == b); }
        friend bool operator<(const TaggedValue& a, const TaggedValue& b) { return a.m_value < b.m_value; }

    private:
        T m_value{};
    };
}
