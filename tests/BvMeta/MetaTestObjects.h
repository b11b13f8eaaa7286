/*
 * Supplies the objects that the meta-object tests walk, print and encode: classes with every
 * simple type, vectors, nesting, a base class, no fields, or a text form of their own. Each class
 * hands its members to a field macro, and from that list the shared cache gets one description per
 * class. The order in the list is the order in which the fields are visited and written, so
 * reordering or adding a field changes the expected calls, texts and bytes of the tests. Most
 * constructors call Clear because many plain members have no initial value of their own.
 */
#pragma once
// Meta classes shared by the meta-object tests, beside the media-bridge messages (header-only
// classes of the catalogue, used here for their real shapes and names).

#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "BvMeta/MetaInfo.h"
#include "RuvirIzedizControl/DataTypes/RequestMessages.h"
#include "RuvirIzedizControl/DataTypes/ResponseMessages.h"
#include "Utils/ByteArray.h"

namespace MetaTest
{
    using MetaBase = BvMeta::ObjectBaseCached<BvMeta::DefaultMetaCache>;

    inline RuvirIzedizControl::AudioDevice Device(const std::wstring& pjName, const std::wstring& uiName)
    {
        RuvirIzedizControl::AudioDevice device;
        device.m_pjName = pjName;
        device.m_uiName = uiName;
        return device;
    }

    // The values have gaps, are not in ascending order, and include one above a byte (300) and one
    // below zero, so code that takes a position for a value shows up.
    BV_SMART_ENUM(Sparse, (Zero, 0), (Seven, 7), (Big, 300), (Minus, -5));
    // Has no member for 0, unlike Sparse.
    BV_SMART_ENUM(NoZero, (One, 1), (Two, 2));

    // One field of every simple type and a smart enum, in tag order.
    class AllTypes : public MetaBase
    {
    public:
        AllTypes() { Clear(); }
        bool m_bool;
        unsigned char m_uchar;
        short m_short;
        int m_int;
        long long m_longLong;
        unsigned short m_ushort;
        unsigned int m_uint;
        unsigned long long m_ulongLong;
        float m_float;
        double m_double;
        std::string m_string;
        std::wstring m_wstring;
        Utils::ByteArray m_bytes;
        BvMeta::EnumValue m_enumValue = 0;
        Sparse m_smartEnum;
        // The position of a field must equal its type's tag, since MetaInfoTest compares the two:
        // a new simple type belongs at the index of its tag, not at the end.
        BV_META_FIELDS(m_bool, m_uchar, m_short, m_int, m_longLong, m_ushort, m_uint, m_ulongLong, m_float, m_double,
                       m_string, m_wstring, m_bytes, m_enumValue, m_smartEnum)
    };

    // A vector of every simple type that a vector can hold.
    class AllVectors : public MetaBase
    {
    public:
        // There is no vector of bool here: std::vector<bool> packs its elements into bits and
        // cannot give a pointer to one of them.
        AllVectors() { Clear(); }
        std::vector<unsigned char> m_uchar;
        std::vector<short> m_short;
        std::vector<int> m_int;
        std::vector<long long> m_longLong;
        std::vector<unsigned short> m_ushort;
        std::vector<unsigned int> m_uint;
        std::vector<unsigned long long> m_ulongLong;
        std::vector<float> m_float;
        std::vector<double> m_double;
        std::vector<std::string> m_string;
        std::vector<std::wstring> m_wstring;
        std::vector<Utils::ByteArray> m_bytes;
        std::vector<BvMeta::EnumValue> m_enumValue;
        BV_META_FIELDS(m_uchar, m_short, m_int, m_longLong, m_ushort, m_uint, m_ulongLong, m_float, m_double,
                       m_string, m_wstring, m_bytes, m_enumValue)
    };

    // One field of one type, for byte tables.
    template<class T>
    class One : public MetaBase
    {
    public:
        One() { Clear(); }
        // Sets the value directly and skips Clear, which would wipe it.
        explicit One(const T& value) : m_value(value) {}
        T m_value{};
        BV_META_FIELDS(m_value)
    };

    class Empty : public MetaBase
    {
    public:
        BV_META_NO_FIELDS()
    };

    class Base : public MetaBase
    {
    public:
        Base() { Clear(); }
        int m_baseInt;
        std::string m_baseText;
        BV_META_FIELDS(m_baseInt, m_baseText)
    };

    class Derived : public Base
    {
    public:
        // While Base's constructor runs, the object is still only a Base, so the Clear there
        // cannot reach m_own. This second call is what gives it a value.
        Derived() { Clear(); }
        bool m_own;
        // Names the base in addition to the own fields, which links the two descriptions. With the
        // plain macro the base's fields would be left out.
        BV_META_FIELDS_WITH_BASE(Base, m_own)
    };

    // A class whose text form is its own.
    class Custom : public MetaBase
    {
    public:
        Custom() { Clear(); }
        int m_hidden;
        // A filled optional replaces the whole text, type line and braces included, so m_hidden
        // never appears in it.
        boost::optional<std::wstring> CustomToString() const override { return std::wstring(L"custom text"); }
        BV_META_FIELDS(m_hidden)
    };

    class WithCustom : public MetaBase
    {
    public:
        WithCustom() { Clear(); }
        int m_before;
        // Stands between two plain fields to show that the lines before and after a custom text
        // keep their usual form.
        Custom m_custom;
        int m_after;
        BV_META_FIELDS(m_before, m_custom, m_after)
    };

    // Nested objects two levels deep and a vector of objects with vectors.
    class Leaf : public MetaBase
    {
    public:
        Leaf() { Clear(); }
        std::vector<int> m_values;
        std::string m_tag;
        BV_META_FIELDS(m_values, m_tag)
    };

    class Branch : public MetaBase
    {
    public:
        Branch() { Clear(); }
        Leaf m_leaf;
        std::vector<Leaf> m_leaves;
        double m_weight;
        BV_META_FIELDS(m_leaf, m_leaves, m_weight)
    };

    class Tree : public MetaBase
    {
    public:
        Tree() { Clear(); }
        std::wstring m_name;
        Branch m_branch;
        std::vector<Branch> m_branches;
        BV_META_FIELDS(m_name, m_branch, m_branches)
    };

    class WithEmptyVector : public MetaBase
    {
    public:
        WithEmptyVector() { Clear(); }
        // The elements have no fields and so take no bytes when encoded; only the count does. The
        // four bytes 0F CD 27 10 therefore decode to 10000 elements (hexadecimal 2710).
        std::vector<Empty> m_empties;
        BV_META_FIELDS(m_empties)
    };
}
