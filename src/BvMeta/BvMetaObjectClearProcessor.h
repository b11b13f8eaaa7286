#pragma once
// Clearing (ObjectBase::Clear): every field back to its default. Numbers 0, bool false, floats
// +0.0 (also from -0.0 or NaN), strings emptied keeping their storage, a byte array that has a
// buffer keeps it with size 0 (a buffer shared with other arrays is copied first, so they keep
// their bytes; a null array stays null), EnumValue 0, smart enums their value-0 member, vectors
// emptied, nested objects cleared field by field. Allocates nothing except that copy.

#include <cstddef>
#include <string>
#include <type_traits>

#include "BvMeta/MetaDispatcher.h"

namespace BvMeta
{
    class BvMetaObjectClearProcessor : public MetaProcessorBase
    {
    public:
        template<class T>
        void FieldSimple(const DispatchedField&, T* value)
        {
            Reset(*value);
        }

        // A cleared vector has no elements to visit.
        template<class T>
        void VectorItemSimple(const DispatchedVector&, std::size_t, T*) {}

        void VectorBegin(const DispatchedVector& v)
        {
            ESS_ASSERT(v.m_vector);
            v.m_vector->Resize(0);
        }

    private:
        template<class T>
        static void Reset(T& value)
        {
            static_assert(std::is_arithmetic_v<T>, "every other type has its own overload");
            value = T();  // floats: +0.0, whatever the sign or NaN before
        }
        static void Reset(std::string& value) { value.clear(); }
        static void Reset(std::wstring& value) { value.clear(); }
        static void Reset(Utils::ByteArray& value)
        {
            if (!value.IsNull())
                value.Resize(0);
        }
        static void Reset(EnumValue& value) { value.value = 0; }
        static void Reset(SmartEnum& value) { value.FromInt(0, true); }
    };
}
