#pragma once
// What the generic walkers know of one field of a meta object: its type tag (0 to 16) and, for
// the composite tags, how to reach the value: the smart enum behind a member (tag 14), a vector's
// element type and array view (tag 15), a nested object and its class description (tag 16).
// Field types are built once when a class describes itself and are immutable afterwards.
//
// Tags: bool 0, unsigned char 1, short 2, int 3, long long 4, unsigned short 5, unsigned int 6,
// unsigned long long 7, float 8, double 9, std::string 10, std::wstring 11, Utils::ByteArray 12,
// EnumValue 13 (the simple types), smart enum 14, std::vector 15, nested meta object 16.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "BvMeta/SmartEnum.h"
#include "Utils/IBasicInterface.h"

namespace Utils { class ByteArray; }

namespace BvMeta
{
    class ObjectBase;
    class Info;

    // A view of one std::vector member for the walkers; made for each visit of the vector.
    class IArray : public Utils::IBasicInterface
    {
    public:
        virtual std::size_t Size() const = 0;
        // New elements are default-constructed (a meta object clears itself), surplus ones go.
        virtual void Resize(std::size_t size) = 0;
        virtual void* At(std::size_t index) = 0;
        virtual ObjectBase* AtObj(std::size_t index) = 0;  // only for vectors of meta objects
        virtual std::size_t ElementSize() const = 0;         // the memory one element takes in the vector
    };

    // What the walkers need of a smart-enum member: only m_extract is used.
    struct EnumMetaInfo
    {
        using ExtractFn = boost::function<SmartEnum* (void*)>;

        const SmartEnumRawInfo* m_rawInfo;
        std::string m_rawTypeName;
        ExtractFn m_extract;
    };

    class FieldType
    {
    public:
        enum Type : std::int32_t
        {
            tBool = 0,
            tUChar = 1,
            tShort = 2,
            tInt = 3,
            tLongLong = 4,
            tUShort = 5,
            tUInt = 6,
            tULongLong = 7,
            tFloat = 8,
            tDouble = 9,
            tString = 10,
            tWString = 11,
            tByteArray = 12,
            tEnumValue = 13,
            tSmartEnum = 14,
            tVector = 15,
            tComplexType = 16,
        };

        using MakeArrayFn = boost::function<boost::shared_ptr<IArray> (void*)>;
        using ObjectExtractFn = boost::function<ObjectBase* (void*)>;

        // A simple type: the tag alone.
        explicit FieldType(Type t) : m_type(t) {}
        // A smart enum; the tag must be tSmartEnum.
        FieldType(Type t, const boost::shared_ptr<const EnumMetaInfo>& enumInfo);
        // A vector of 'elementType'; the tag must be tVector and 'fn' set.
        FieldType(Type t, const FieldType& elementType, const MakeArrayFn& fn);
        // A nested object of the class 'complexType' describes; the tag must be tComplexType.
        FieldType(Type t, const ObjectExtractFn& fn, const boost::shared_ptr<const Info>& complexType);

        static bool IsSimple(Type t) { return t >= tBool && t <= tEnumValue; }

        // The tag of a member type: bool .. EnumValue, any smart enum, IArray (a vector).
        template<class T>
        static constexpr Type GetTypeEnumValue();

        Type m_type;
        boost::shared_ptr<FieldType> m_elementType;        // tVector
        MakeArrayFn m_makeArray;                            // tVector
        boost::shared_ptr<const Info> m_complexType;        // tComplexType
        ObjectExtractFn m_objExtract;                       // tComplexType
        boost::shared_ptr<const EnumMetaInfo> m_enumInfo;  // tSmartEnum
    };

    namespace detail
    {
        template<class T>
        constexpr bool c_alwaysFalse = false;
    }

    template<class T>
    constexpr FieldType::Type FieldType::GetTypeEnumValue()
    {
        if constexpr (std::is_same_v<T, bool>) return tBool;
        else if constexpr (std::is_same_v<T, unsigned char>) return tUChar;
        else if constexpr (std::is_same_v<T, short>) return tShort;
        else if constexpr (std::is_same_v<T, int>) return tInt;
        else if constexpr (std::is_same_v<T, long long>) return tLongLong;
        else if constexpr (std::is_same_v<T, unsigned short>) return tUShort;
        else if constexpr (std::is_same_v<T, unsigned int>) return tUInt;
        else if constexpr (std::is_same_v<T, unsigned long long>) return tULongLong;
        else if constexpr (std::is_same_v<T, float>) return tFloat;
        else if constexpr (std::is_same_v<T, double>) return tDouble;
        else if constexpr (std::is_same_v<T, std::string>) return tString;
        else if constexpr (std::is_same_v<T, std::wstring>) return tWString;
        else if constexpr (std::is_same_v<T, Utils::ByteArray>) return tByteArray;
        else if constexpr (std::is_same_v<T, EnumValue>) return tEnumValue;
        else if constexpr (std::is_base_of_v<SmartEnum, T>) return tSmartEnum;
        else if constexpr (std::is_base_of_v<IArray, T>) return tVector;
        else static_assert(detail::c_alwaysFalse<T>, "not a meta-object field type (int64_t is long: use long long)");
    }
}
