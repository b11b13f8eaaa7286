#pragma once
// Smart enums: enumerations that know the names and integer values of their members.
//
// Declare one with a single macro, at namespace or class scope:
//   BV_SMART_ENUM_SEQ(DiscCause, dcTranspErr, dcWrongHeader, dcBadPacket);  // values 0, 1, 2
//   BV_SMART_ENUM(WinHookMode, (Off, 0), (Internal, 1), (Procdump, 5));       // explicit values
// The class has a nested plain `EnumType` with the enumerators (for switch labels and tables),
// converts implicitly from an enumerator, holds its first member when default-constructed and
// compares by integer value. Names are the enumerator identifiers, in declaration order.
//
// Conversions (SmartEnum): ToString / CastToInt read the current member; FromInt / FromString
// select a member (exact, case-sensitive name) and on failure return false or, when asked,
// raise SmartEnum::ConvertionException; the value is unchanged on failure. A value is a value:
// no locks; the tables are constant data, readable from any thread and any static initialiser.

#include <cstddef>
#include <string>
#include <vector>

#include <boost/preprocessor/seq/for_each.hpp>
#include <boost/preprocessor/stringize.hpp>
#include <boost/preprocessor/tuple/elem.hpp>
#include <boost/preprocessor/variadic/to_seq.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ComparableT.h"

namespace BvMeta
{
    // An enumeration's integer value (also a field type of meta objects).
    struct EnumValue
    {
        EnumValue(int v = 0) : value(v) {}
        int value;
    };

    // The constant table of one enumeration.
    struct SmartEnumRawInfo
    {
        const char* const* names;
        const int* values;
        std::size_t count;

        constexpr bool IsValidIndex(std::size_t index) const { return index < count; }
    };

    class SmartEnum
    {
    public:
        ESS_TYPEDEF(ConvertionException);

        virtual void SetValueIndex(std::size_t val) = 0;
        virtual std::size_t GetValueIndex() const = 0;
        virtual ~SmartEnum() = default;
        virtual const SmartEnumRawInfo& GetRawInfo() const = 0;

        std::string ToString() const;
        int CastToInt() const;
        bool FromInt(const EnumValue& v, bool throwOnError);
        bool FromString(const std::string& name, bool throwOnError);

    protected:
        SmartEnum() = default;
        SmartEnum(const SmartEnum&) = default;
        SmartEnum& operator=(const SmartEnum&) = default;
    };

    // The names of all members of e's enumeration, in table order.
    std::vector<std::string> SmartEnumValues(const SmartEnum& e);
}

// ---- generation ---------------------------------------------------------------------------------
// Everything inside the class is fully qualified: enumerators such as `std` or `ESS` must not hide
// the namespaces the class body uses.

#define BV_SMART_ENUM_DETAIL_PAIR_ID(elem) BOOST_PP_TUPLE_ELEM(2, 0, elem)
#define BV_SMART_ENUM_DETAIL_PAIR_ENUMERATOR(r, data, elem) \
    BOOST_PP_TUPLE_ELEM(2, 0, elem) = BOOST_PP_TUPLE_ELEM(2, 1, elem),
#define BV_SMART_ENUM_DETAIL_SEQ_ID(elem) elem
#define BV_SMART_ENUM_DETAIL_SEQ_ENUMERATOR(r, data, elem) elem,
#define BV_SMART_ENUM_DETAIL_NAME(r, idOf, elem) BOOST_PP_STRINGIZE(idOf(elem)),
#define BV_SMART_ENUM_DETAIL_VALUE(r, idOf, elem) static_cast<int>(idOf(elem)),

#define BV_SMART_ENUM_DETAIL_CLASS(Name, ENUMERATOR, idOf, seq)                                       \
    class Name : public ::Utils::ComparableT<Name>, public ::BvMeta::SmartEnum                       \
    {                                                                                                 \
    public:                                                                                           \
        enum EnumType                                                                                 \
        {                                                                                             \
            BOOST_PP_SEQ_FOR_EACH(ENUMERATOR, ~, seq)                                                 \
        };                                                                                            \
                                                                                                      \
        Name() { FromInt(RawInfo().values[0], true); }                                                \
        Name(EnumType value) { FromInt(static_cast<int>(value), true); }                              \
                                                                                                      \
        static const ::BvMeta::SmartEnumRawInfo& RawInfo()                                            \
        {                                                                                             \
            static constexpr const char* g_names[] = {BOOST_PP_SEQ_FOR_EACH(BV_SMART_ENUM_DETAIL_NAME, idOf, seq)}; \
            static constexpr int g_values[] = {BOOST_PP_SEQ_FOR_EACH(BV_SMART_ENUM_DETAIL_VALUE, idOf, seq)};     \
            static constexpr ::BvMeta::SmartEnumRawInfo g_info = {                                    \
                g_names, g_values, sizeof(g_values) / sizeof(g_values[0])};                           \
            return g_info;                                                                            \
        }                                                                                             \
                                                                                                      \
        void SetValueIndex(::std::size_t val) override                                                \
        {                                                                                             \
            ESS_ASSERT(RawInfo().IsValidIndex(val));                                                  \
            m_index = val;                                                                            \
        }                                                                                             \
        ::std::size_t GetValueIndex() const override { return m_index; }                              \
        const ::BvMeta::SmartEnumRawInfo& GetRawInfo() const override { return RawInfo(); }           \
                                                                                                      \
        EnumType Value() const { return static_cast<EnumType>(CastToInt()); }                         \
        int Compare(const Name& other) const                                                          \
        {                                                                                             \
            return ::Utils::CompareToInt(CastToInt(), other.CastToInt());                             \
        }                                                                                             \
                                                                                                      \
    private:                                                                                          \
        ::std::size_t m_index = 0;                                                                    \
    }

// BV_SMART_ENUM(Name, (id, value), ...): members with explicit values.
#define BV_SMART_ENUM(Name, ...)                                                                      \
    BV_SMART_ENUM_DETAIL_CLASS(Name, BV_SMART_ENUM_DETAIL_PAIR_ENUMERATOR, BV_SMART_ENUM_DETAIL_PAIR_ID, \
                               BOOST_PP_VARIADIC_TO_SEQ(__VA_ARGS__))

// BV_SMART_ENUM_SEQ(Name, id, ...): members numbered 0 to n-1 in order.
#define BV_SMART_ENUM_SEQ(Name, ...)                                                                  \
    BV_SMART_ENUM_DETAIL_CLASS(Name, BV_SMART_ENUM_DETAIL_SEQ_ENUMERATOR, BV_SMART_ENUM_DETAIL_SEQ_ID,   \
                               BOOST_PP_VARIADIC_TO_SEQ(__VA_ARGS__))
